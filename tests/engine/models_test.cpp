/*
 * Checks the summed squared error that Evaluate_particle stores for a single particle, for
 * Type_test 0 to 3 and for a type with no model. Each test builds a small job of points, and
 * Error_at carries a position through one evaluation and hands back the stored error. Expected
 * values are worked by hand or recomputed with plain scalar sums. The order of values in a
 * position depends on the type, so a position is only meaningful with the job it was written for.
 */
#include "engine/models.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "test_support.h"

namespace Tessel {
namespace {

using Testing::One_particle_at;
using Testing::Points_job;

double Error_at(const Data_analyse& job, const std::vector<double>& position) {
  std::vector<Swarm> swarms = One_particle_at(job, position);
  // No sum of squares is negative, so a result of -1 means the evaluation stored nothing. This
  // matters most where the expected error is 0.
  swarms[0].Particles[0].Error = -1.0;
  Evaluate_particle(swarms, 0, 0, job);
  return swarms[0].Particles[0].Error;
}

TEST(ErrorFunctions, WorkedExamples) {
  const double ln2 = std::log(2.0);
  const double req = 2.0 / (ln2 + 1.0);  // Rmax 2, Kon 1, Koff ln 2, C 1
  struct Case {
    const char* name;
    std::unique_ptr<Data_analyse> job;
    std::vector<double> position;
    double expected;
  };
  // Positions are Rmax, Kd, offset for Kd; Rmax, Kon, Koff, Rini for Kon; Koff, Rfinal for Koff;
  // and Rmax, Kon, Koff, Rini, Rfinal for both phases. In the first case R = 4 x 1 / (1 + 1) = 2
  // and 4 x 3 / (3 + 1) = 3, so the residuals 0 and 0.5 give 0.25. With x0 = 5 the decay still
  // runs from t = 0: R = 2 + 5 / 32 = 2.15625 against 7, so even the anchor point has a residual.
  Case cases[] = {
      {"Kd: R = 2 and 3 against 2 and 3.5", Points_job(0, {1.0, 3.0}, {2.0, 3.5}), {4.0, 1.0, 0.0},
       0.25},
      // KD 1, Req 1, kobs 2, P 1.5: 0.5 at t = 0 and 1.5 - exp(-2) at t = 1.
      {"Kon: exact at t = 0, off by 1 at t = 1",
       Points_job(1, {0.0, 1.0}, {0.5, 2.5 - std::exp(-2.0)}, 1.0), {2.0, 1.0, 1.0, 0.5}, 1.0},
      // R = 10 at t = 0 and 6 at t = 1.
      {"Koff: anchored on y0, 6 against 8 at t = 1", Points_job(2, {0.0, 1.0}, {10.0, 8.0}),
       {ln2, 2.0}, 4.0},
      {"Koff: anchor is y0 even when x0 is not 0", Points_job(2, {5.0}, {7.0}), {ln2, 2.0},
       std::pow(std::exp(-ln2 * 5.0) * 5.0 + 2.0 - 7.0, 2.0)},
      {"Kon et Koff: perfect association, dissociation off by 1",
       Points_job(3, {0.0, 1.0}, {0.5, 0.5 + req * (1.0 - std::exp(-(1.0 + ln2)))}, 1.0,
                  {0.0, 1.0}, {10.0, 7.0}),
       {2.0, 1.0, ln2, 0.5, 2.0}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(Error_at(*c.job, c.position), c.expected, 1e-12);
  }
}

TEST(ErrorFunctions, SkippedDataAddNothing) {
  struct Case {
    const char* name;
    std::uint32_t type_test;
    std::vector<double> position;
  };
  const Case cases[] = {{"Kd", 0, {4.0, 1.0, 0.0}},
                        {"Kon", 1, {2.0, 1.0, 1.0, 0.5}},
                        {"Koff", 2, {1.0, 2.0}},
                        {"Kon et Koff", 3, {2.0, 1.0, 1.0, 0.5, 2.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The measured values lie far from these curves, so a point read by mistake would show in the
    // error.
    auto job = Points_job(c.type_test, {1.0, 2.0}, {50.0, 60.0}, 1.0, {1.0}, {70.0});
    for (auto& set : job->Bloc_set_val[0]) {
      set.Taille_x_y = 0;  // points still held, but not read
    }
    EXPECT_EQ(Error_at(*job, c.position), 0.0);

    job->Nb_bloc_donnee = 0;
    EXPECT_EQ(Error_at(*job, c.position), 0.0);
  }
}

TEST(ErrorFunctions, OnlyDataSetZeroForSingleCurveTypes) {
  for (const std::uint32_t type_test : {0U, 1U, 2U}) {
    SCOPED_TRACE(type_test);
    auto job = Points_job(type_test, {1.0, 2.0}, {2.0, 3.0}, 1.0);
    // Sized from the job because the number of variables differs between types.
    const std::vector<double> position(job->nb_Var, 1.0);
    const double alone = Error_at(*job, position);
    job->Resize_set_val_in_Bloc_set_val(0, 2);
    job->Bloc_set_val[0][1].resize_X_Y_Z(2);
    job->Bloc_set_val[0][1].Y = {1e3, 1e3};
    // Exact equality is fair here: the same arithmetic runs twice on set 0, which must keep its
    // points through the resize.
    EXPECT_EQ(Error_at(*job, position), alone);
  }
}

TEST(ErrorFunctions, BlocksAddUp) {
  auto job = Points_job(0, {1.0, 3.0}, {2.0, 3.5});
  job->Resize_Bloc_set_val(2);
  job->Bloc_set_val[1] = job->Bloc_set_val[0];
  job->Bloc_set_val[1][0].Y = {3.0, 3.0};  // residuals 1 and 0
  job->Nb_bloc_donnee = 2;
  // Block 0 gives 0 + 0.25 and block 1 gives 1 + 0.
  EXPECT_DOUBLE_EQ(Error_at(*job, {4.0, 1.0, 0.0}), 1.25);
}

// Long curves run through the vector loops, including their tails.
TEST(ErrorFunctions, VectorLoopsMatchPlainSums) {
  // 1001 is 8 x 125 + 1, so it leaves a tail of one point for vector widths of 2, 4 or 8, while 1
  // and 3 are shorter than a vector of 4.
  for (const std::int32_t n : {1, 3, 4, 7, 1001}) {
    SCOPED_TRACE(n);
    std::vector<double> x(static_cast<std::size_t>(n));
    std::vector<double> y(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < x.size(); ++k) {
      x[k] = 0.37 * static_cast<double>(k);
      y[k] = 10.0 + std::sin(static_cast<double>(k));
    }
    const std::vector<double> assoc = {12.0, 3e4, 2e-3, 0.5};
    const std::vector<double> dissoc = {2e-3, 0.7};
    const std::vector<double> kd = {12.0, 3.0, 0.5};
    const double c = 1e-7;
    double expected_assoc = 0.0;
    double expected_dissoc = 0.0;
    double expected_kd = 0.0;
    const double KD = assoc[2] / assoc[1];
    // KD is 2e-3 / 3e4, about 6.67e-8, so req is 12 x 1e-7 / 1.667e-7 = 7.2.
    const double req = assoc[0] * c / (KD + c);
    for (std::size_t k = 0; k < x.size(); ++k) {
      const double ra = assoc[3] + req * (1.0 - std::exp(-(assoc[1] * c + assoc[2]) * x[k]));
      const double rd = dissoc[1] + (y[0] - dissoc[1]) * std::exp(-dissoc[0] * x[k]);
      const double rk = kd[0] * x[k] / (x[k] + kd[1]) + kd[2];
      expected_assoc += (y[k] - ra) * (y[k] - ra);
      expected_dissoc += (y[k] - rd) * (y[k] - rd);
      expected_kd += (y[k] - rk) * (y[k] - rk);
    }
    // Tolerances are relative because the sums grow with n. For n = 1 the dissociation point is
    // its own anchor, so its expected error and its tolerance both all but vanish.
    EXPECT_NEAR(Error_at(*Points_job(1, x, y, c), assoc), expected_assoc, 1e-10 * expected_assoc);
    EXPECT_NEAR(Error_at(*Points_job(2, x, y), dissoc), expected_dissoc, 1e-10 * expected_dissoc);
    EXPECT_NEAR(Error_at(*Points_job(0, x, y), kd), expected_kd, 1e-10 * expected_kd);
    // Both phases share one Koff, so the position has five values rather than 4 + 2, and the two
    // errors add.
    EXPECT_NEAR(Error_at(*Points_job(3, x, y, c, x, y), {12.0, 3e4, 2e-3, 0.5, 0.7}),
                expected_assoc + expected_dissoc, 1e-10 * (expected_assoc + expected_dissoc));
  }
}

// Exponentials from normal through subnormal to zero, scaled by 1e308 up to a residual the sum
// shows: in each window of exponents the error is the plain sum's, so every exponential is too.
TEST(ErrorFunctions, VanishingExponentialsAddWhatTheyAddInAPlainSum) {
  const double scale = 1e308;
  const double req = scale * 1.0 / (1e-300 / 1.0 + 1.0);  // Rmax 1e308, Kon 1, Koff 1e-300, C 1
  struct Window {
    double first;
    double last;
  };
  // Doubles turn subnormal near exp(-708.4) and reach zero just past exp(-745.1). Separate windows
  // keep large terms from hiding small ones: at 690 a squared residual is about 1e16, near 745
  // only about 1e-31. In the last two windows every exponential is zero, so the error must be
  // exactly 0.
  const Window windows[] = {{690.0, 708.0}, {708.0, 720.0}, {720.0, 740.0}, {740.0, 745.2},
                            {745.0, 746.5}, {746.0, 800.0}, {790.0, 3000.0}};
  for (const Window& w : windows) {
    SCOPED_TRACE(testing::Message() << "exponents -" << w.first << " to -" << w.last);
    std::vector<double> t;
    for (double time = w.first; time <= w.last; time += (w.last - w.first) / 97.0) {
      t.push_back(time);
    }
    const std::vector<double> zeros(t.size(), 0.0);
    double dissociation = 0.0;
    double association = 0.0;
    for (const double time : t) {
      dissociation += std::pow(scale * std::exp(-time), 2.0);
      // Written as a bare product because 1 - exp(-t) rounds to 1 at these times and would lose
      // the exponential.
      association += std::pow(req * std::exp(-(1.0 + 1e-300) * time), 2.0);
    }
    for (const bool sorted : {true, false}) {
      SCOPED_TRACE(sorted ? "times ascending" : "latest times in the middle");
      if (!sorted) {
        // The expected sums are already taken, and the measured values are all zero, so reordering
        // the times alone keeps the points valid.
        std::rotate(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
      }
      // Koff 1, Rfinal 0, anchored on 1e308 at t = 0: R = 1e308 exp(-t), measured 0.
      std::vector<double> x = t;
      std::vector<double> y = zeros;
      // Inserted after the rotation so that the anchor is first in both orders; its own residual
      // is zero.
      x.insert(x.begin(), 0.0);
      y.insert(y.begin(), scale);
      EXPECT_NEAR(Error_at(*Points_job(2, x, y), {1.0, 0.0}), dissociation, 1e-12 * dissociation);
      // Rini -Req: R = -Req exp(-kobs t), measured 0.
      EXPECT_NEAR(Error_at(*Points_job(1, t, zeros, 1.0), {scale, 1.0, 1e-300, -req}), association,
                  1e-12 * association);
    }
  }
}

TEST(ErrorFunctions, NotANumberIsStoredAsInfinity) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::unique_ptr<Data_analyse> job;
    std::vector<double> position;
  };
  // In the third case exp(1e6) overflows to infinity and the drop y0 - Rfinal is 2 - 2 = 0, which
  // makes a NaN. In the last the drop is 3, so the product is already infinite.
  Case cases[] = {
      {"Kd: x + Kd = 0 gives 0/0", Points_job(0, {0.0}, {1.0}), {1.0, 0.0, 0.0}},
      {"Kon: Kon = Koff = 0 gives 0/0", Points_job(1, {1.0}, {1.0}, 1.0), {1.0, 0.0, 0.0, 0.0}},
      {"Koff: overflowing exponential times zero drop",
       Points_job(2, {1e3}, {2.0}), {-1e3, 2.0}},
      {"Koff: infinite error stays infinite", Points_job(2, {0.0, 1e3}, {5.0, 2.0}), {-1e3, 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A NaN left in place would fail this, since it compares equal to nothing.
    EXPECT_EQ(Error_at(*c.job, c.position), inf);
  }
}

// A type with no model gives no position an error a swarm could take for a fit.
TEST(ErrorFunctions, UnknownTypeGetsAnInfiniteError) {
  auto job = Points_job(0, {1.0}, {1.0});
  // Changed after building, so the points and the three-value position suit type 0 and only the
  // type itself has no model.
  job->Type_test = 4;
  EXPECT_EQ(Error_at(*job, {1.0, 1.0, 1.0}), std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace Tessel
