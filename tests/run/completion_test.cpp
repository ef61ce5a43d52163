// The end of a run: the progress bar's value and the idle window's texts.
#include "run/completion.h"

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

TEST(Progress_percent, TruncatedShareOfTheRepetitionsDone) {
  struct Case {
    std::int32_t total;
    std::int32_t done;
    std::int32_t expected;
  };
  // Each row reads total, done, expected. 2 of 3 is 66.67 and must give 66, not 67; a total of 0
  // must give 0 instead of dividing by it. In the last row done times 100 would overflow 32 bits.
  const Case cases[] = {{3, 1, 33}, {3, 2, 66}, {3, 3, 100}, {4, 1, 25}, {4, 3, 75},
                        {1, 1, 100}, {0, 0, 0},  {2147483647, 2147483647, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    EXPECT_EQ(Progress_percent({c.total, c.done}), c.expected);
  }
}

TEST(Complete_run, IdleTextsAndImportFlagLowered) {
  Tot_data store;
  // Raised first, so the final check proves the call lowered it.
  store.Est_importer = true;
  const Idle_texts texts = Complete_run(store);
  EXPECT_EQ(texts.label_etat_swarm, "Done...");
  EXPECT_EQ(texts.button_start, "Evolve");
  EXPECT_FALSE(store.Est_importer);
}

}  // namespace
}  // namespace Brenvale
