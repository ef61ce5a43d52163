// The sources table's rows: the store's blocks they fill (the same curves as the load button's
// multi-source loads of the same files, workbench series read like files), the messages naming the
// source, and the sources sheet loaded into rows and saved from them.
#include "treatment/sources_table.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "treatment/series_operations.h"
#include "formats/text_file.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;
using Brenvale::testing::Temp_folder;

const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";

// Opened in binary so that line endings are compared as they stand on disk; a file that does not
// open reads as an empty string.
std::string Read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The concentrations and data files of these tests write decimals with a point, so the store has
// to read numbers with that locale.
Tot_data Point_store() {
  Tot_data store;
  store.Locale_nombre = Point_locale();
  return store;
}

// Compares the first Nb_value points and the concentration, which sits at index 0 of Cli_Val_Z.
// Equality is exact because both ways of loading should store the very same numbers. A failed
// ASSERT_EQ leaves this helper only, not the test that called it.
void Expect_same_curve(const list_donnee& a, const list_donnee& b) {
  ASSERT_EQ(a.Nb_value, b.Nb_value);
  for (std::uint32_t k = 0; k < a.Nb_value; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(a.Cli_Val_X.at(k), b.Cli_Val_X.at(k));
    EXPECT_EQ(a.Cli_Val_Y.at(k), b.Cli_Val_Y.at(k));
  }
  EXPECT_EQ(a.Cli_Val_Z.at(0), b.Cli_Val_Z.at(0));
}

TEST(SourcesTable, CellsColumnsAndSlots) {
  EXPECT_EQ(Series_cell("run1.txt assoc"), "series: run1.txt assoc");
  EXPECT_EQ(Series_of_cell("series: run1.txt assoc"), "run1.txt assoc");
  // A cell names a series only when it starts with the exact prefix, in that case, and a name
  // follows: the bare prefix, a prefix inside a path and a capital S are all taken as no series.
  for (const char* file : {"", "series: ", "run1.txt", "/data/series: x", "Series: x"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Series_of_cell(file), std::nullopt);
  }
  EXPECT_EQ(Source_column_headers(),
            (std::vector<std::string>{"Concentration (M)", "Association file (Kon, Kd)", "Dissociation file (Koff)"}));
  using C = Source_column;
  struct Case {
    Test_type type;
    std::vector<C> columns;
  };
  const Case cases[] = {{Test_type::Kd, {C::Association}},
                        {Test_type::Kon, {C::Association}},
                        {Test_type::Koff, {C::Dissociation}},
                        {Test_type::Kon_et_Koff, {C::Association, C::Dissociation}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(Curve_columns(c.type), c.columns);
    // Slots -1 to 2 go past both ends of the column list. Slot 0 is the dissociation for Koff but
    // the association for the other types, and slot 1 has a column for Kon_et_Koff alone.
    for (int slot = -1; slot < 3; ++slot) {
      const std::optional<C> column = Column_of_slot(c.type, slot);
      if (slot >= 0 && static_cast<std::size_t>(slot) < c.columns.size()) {
        EXPECT_EQ(column, c.columns[static_cast<std::size_t>(slot)]);
      } else {
        EXPECT_EQ(column, std::nullopt);
      }
    }
  }
  Source_entry entry;
  // An association alone is all that Kon needs; the two types that fit a dissociation must find
  // the entry incomplete.
  entry.Association = "a.txt";
  EXPECT_TRUE(Entry_has_every_curve(entry, Test_type::Kon));
  EXPECT_FALSE(Entry_has_every_curve(entry, Test_type::Kon_et_Koff));
  EXPECT_FALSE(Entry_has_every_curve(entry, Test_type::Koff));
}

// Two "Kon et Koff" sources: one from files, one from workbench series holding the same points.
struct Two_sources {
  // Has to stay ahead of assoc and dissoc: members are initialised in the order they are declared,
  // and those two call folder.write in their initialisers.
  Temp_folder folder;
  std::string assoc = folder.write("assoc.txt", "0\t1\n1\t2\n2\t3\n3\t4\n4\t5\n");
  std::string dissoc = folder.write("dissoc.txt", "0\t5\n1\t4.5\n2\t4.25\n3\t4.125\n");
  Class_All_series_in_treatement series;
  std::vector<Source_entry> entries;

  Two_sources() {
    Data_series_point a;
    a.Nom_serie = "a";
    // The same numbers as the lines of assoc.txt, and below as those of dissoc.txt, so that a
    // series and a file can be expected to load alike.
    a.Coordinate = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    Data_series_point d;
    d.Nom_serie = "d";
    d.Coordinate = {{0, 5}, {1, 4.5}, {2, 4.25}, {3, 4.125}};
    Add_series(series, std::move(a));
    Add_series(series, std::move(d));
    entries.resize(2);
    // The empty braces are the entry's sheet columns: these rows were typed, not loaded from a
    // sheet.
    entries[0] = {"1e-8", assoc, dissoc, {}};
    entries[1] = {"2.5e-8", Series_cell("a"), Series_cell("d"), {}};
  }
};

TEST(SourcesTable, RowsFillTheBlocksExactlyAsTheLoadButtonWouldFromTheSameFiles) {
  Message_capture messages;
  Two_sources two;
  Tot_data store = Point_store();
  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, 5);  // blocks of an earlier load are replaced
  store.Nb_bloc_donnee = 5;
  // The 2 before the test type is the step, the same one the load button is given below.
  const Sources_fill fill = Fill_store_from_sources(store, two.entries, two.series, 2, Test_type::Kon_et_Koff);
  ASSERT_TRUE(fill.Success);
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_EQ(store.Nb_bloc_donnee, 2u);
  ASSERT_EQ(store.Rep_Bloc_donnee.size(), 2u);
  EXPECT_EQ(store.Nb_set_value, 2);

  // The same source loaded by the load button, slot 0 then slot 1, in multi-source mode.
  Tot_data loaded = Point_store();
  Reader_state reader;
  // The load button's way needs its blocks made first, then one load per slot into the same store
  // and reader.
  Set_number_of_sources(loaded, 2);
  Data_load_inputs inputs;
  inputs.Multi_source = true;
  // Sources are counted from 1 here, while the block this fills is Rep_Bloc_donnee[0].
  inputs.No_source = 1;
  inputs.Type_test_selection = 3;
  inputs.Step = 2;
  inputs.Concentration_text = "1e-8";
  inputs.Path_text = two.assoc;
  ASSERT_TRUE(Load_data_file(loaded, reader, inputs).Success);
  // Only the slot and the path change between the two loads, so the concentration and step stay
  // those of the association.
  inputs.Slot = 1;
  inputs.Path_text = two.dissoc;
  ASSERT_TRUE(Load_data_file(loaded, reader, inputs).Success);
  const Rep_donnee_class& by_button = loaded.Rep_Bloc_donnee[0];
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    Expect_same_curve(store.Rep_Bloc_donnee[0].Rep_donnee.at(c), by_button.Rep_donnee.at(c));
  }
  EXPECT_EQ(store.Rep_Bloc_donnee[0].Temps_fin_association, by_button.Temps_fin_association);

  // Every second point of the series, as of the files' lines, with the row's concentration.
  const Rep_donnee_class& from_series = store.Rep_Bloc_donnee[1];
  const list_donnee& a = from_series.Rep_donnee.at(0);
  const list_donnee& d = from_series.Rep_donnee.at(1);
  // Step 2 keeps points 0, 2 and 4 of the association's five and points 0 and 2 of the
  // dissociation's four.
  ASSERT_EQ(a.Nb_value, 3u);
  ASSERT_EQ(d.Nb_value, 2u);
  // The copy stops at the count just checked, so that what the list may hold beyond Nb_value is
  // not compared.
  EXPECT_EQ(std::vector<double>(a.Cli_Val_X.begin(), a.Cli_Val_X.begin() + 3), (std::vector<double>{0, 2, 4}));
  EXPECT_EQ(std::vector<double>(a.Cli_Val_Y.begin(), a.Cli_Val_Y.begin() + 3), (std::vector<double>{1, 3, 5}));
  EXPECT_EQ(std::vector<double>(d.Cli_Val_Y.begin(), d.Cli_Val_Y.begin() + 2), (std::vector<double>{5, 4.25}));
  EXPECT_EQ(a.Cli_Val_Z.at(0), 2.5e-8);
  EXPECT_EQ(d.Cli_Val_Z.at(0), 2.5e-8);
  EXPECT_EQ(from_series.Temps_fin_association, 4.0);
  // As a file's last line counts whether the step uses it or not, so does a series' last point.
  Data_series_point even;
  even.Nom_serie = "even";
  even.Coordinate = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  Add_series(two.series, std::move(even));
  Tot_data other = Point_store();
  ASSERT_TRUE(Load_source_entry(other, 0, 1, {"1e-8", Series_cell("even"), Series_cell("d"), {}}, two.series, 2,
                                Test_type::Kon_et_Koff)
                  .Success);
  // Times 0 and 2 are kept, which makes two values, while the end of the association is 3, the
  // time of the last point that the step skips.
  EXPECT_EQ(other.Rep_Bloc_donnee[0].Rep_donnee[0].Nb_value, 2u);
  EXPECT_EQ(other.Rep_Bloc_donnee[0].Temps_fin_association, 3.0);

  // The run's view: the last source's cells and counts, the step of both slots.
  EXPECT_EQ(fill.Reader.path_map[0], Series_cell("a"));
  EXPECT_EQ(fill.Reader.path_map[1], Series_cell("d"));
  EXPECT_EQ(fill.Reader.saut_data, (std::array<std::uint32_t, 2>{2, 2}));
  // Counts taken before the step: 5 and 4, not the 3 and 2 values stored.
  EXPECT_EQ(fill.Reader.nb_ligne_data, (std::array<std::uint32_t, 2>{5, 4}));
}

// Each table here has one fault. The fill must report it in a single message, with the source's
// place in the table where a row is at fault, and must leave the blocks that were in the store.
TEST(SourcesTable, ARowThatLacksWhatTheFitNeedsIsNamedAndTheStoreKept) {
  Two_sources two;
  struct Case {
    const char* what;
    Test_type type;
    std::vector<Source_entry> entries;
    std::string message;
  };
  const std::string missing = two.folder.path("gone.txt");
  std::string gone;
  // Asks the reader itself for its complaint about the missing file, so that the expected text
  // follows the system's wording instead of repeating it.
  Count_text_file_lines(missing, &gone);
  const Case cases[] = {
      {"no dissociation",
       Test_type::Kon_et_Koff,
       {two.entries[0], {"1e-8", two.assoc, "", {}}},
       "Source 2 of 2: Error: No Koff file path "},
      {"no concentration",
       Test_type::Kon,
       {{"", two.assoc, "", {}}},
       "Source 1 of 1: Error: Concentration must be > 0 M "},
      {"concentration zero",
       Test_type::Kon,
       {{"0", two.assoc, "", {}}},
       "Source 1 of 1: Error: Concentration must be > 0 M "},
      {"concentration text",
       Test_type::Kon,
       {{"abc", two.assoc, "", {}}},
       "Source 1 of 1: Error: Concentration must be > 0M and under  1.7e308M "},
      {"no association", Test_type::Kd, {{"", "", two.dissoc, {}}}, "Source 1 of 1: Error: No Kd file path "},
      {"kinetic curves fitted as Kd",
       Test_type::Kd,
       {{"", two.assoc, "", {}}, two.entries[0]},
       "Source 2 of 2: Error: This source holds kinetic curves (a dissociation curve); \"Kd\" takes a steady-state file "
       "in the association column alone"},
      {"series gone",
       Test_type::Koff,
       {{"", "", Series_cell("x"), {}}},
       "Source 1 of 1: Error: No series named x on the tabPage2 tab"},
      {"file gone", Test_type::Koff, {{"", "", missing, {}}}, "Source 1 of 1: " + gone},
      {"no row", Test_type::Koff, {}, "Error: The sources table holds no source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message_capture messages;
    Tot_data store = Point_store();
    // Three blocks, a number that no table of the cases has, so a store resized before the fault
    // was found would show.
    Set_number_of_sources(store, 3);
    const Sources_fill fill = Fill_store_from_sources(store, c.entries, two.series, 1, c.type);
    EXPECT_FALSE(fill.Success);
    EXPECT_EQ(messages.only(), c.message);
    EXPECT_EQ(store.Nb_bloc_donnee, 3u);
    EXPECT_EQ(store.Rep_Bloc_donnee.size(), 3u);
    // A refused table must not leave the store marked as in error.
    EXPECT_FALSE(store.Erreur_detecte);
  }
}

// Loads one row at a time into its own block and follows what is handed back for drawing: an
// association alone, both curves, a blank row, and a file that does not read.
TEST(SourcesTable, ARowEditedLoadsWhatItHoldsIntoItsBlockAndIsDrawnAsALoad) {
  Message_capture messages;
  Two_sources two;
  Tot_data store = Point_store();
  // The association alone: drawn as "Series1".
  Source_entry entry{"1e-8", two.assoc, "", {}};
  // Index 2 of a table of 3 rows: the empty store has to grow to three blocks although one row is
  // loaded.
  Sources_fill fill = Load_source_entry(store, 2, 3, entry, two.series, 1, Test_type::Kon_et_Koff);
  ASSERT_TRUE(fill.Success);
  EXPECT_EQ(store.Nb_bloc_donnee, 3u);
  EXPECT_EQ(store.Rep_Bloc_donnee.at(2).Rep_donnee.at(0).Nb_value, 5u);
  // The slot without a file is still there, with no values in it, so the two slots can be
  // addressed alike.
  EXPECT_EQ(store.Rep_Bloc_donnee.at(2).Rep_donnee.at(1).Nb_value, 0u);
  EXPECT_TRUE(fill.Drawn);
  EXPECT_EQ(fill.Series_name, "Series1");
  EXPECT_EQ(fill.Points.size(), 5u);
  // Both: "Kon", the dissociation after the association file's last time (4).
  entry.Dissociation = two.dissoc;
  fill = Load_source_entry(store, 2, 3, entry, two.series, 1, Test_type::Kon_et_Koff);
  ASSERT_TRUE(fill.Success);
  EXPECT_EQ(fill.Series_name, "Kon");
  // 5 association points and then 4 dissociation points. Point 5 is the dissociation's time 0
  // moved to 4, and point 8 its time 3 moved to 7.
  ASSERT_EQ(fill.Points.size(), 9u);
  EXPECT_EQ(fill.Points[5].X, 4.0);
  EXPECT_EQ(fill.Points[8].X, 7.0);
  EXPECT_EQ(fill.Points[8].Y, 4.125);
  EXPECT_TRUE(messages.shown.empty());
  // A blank row loads nothing and says nothing.
  fill = Load_source_entry(store, 0, 3, Source_entry{}, two.series, 1, Test_type::Kon_et_Koff);
  EXPECT_TRUE(fill.Success);
  // Success with Drawn false is how a blank row differs from a failed one.
  EXPECT_FALSE(fill.Drawn);
  EXPECT_TRUE(messages.shown.empty());
  // A file that does not read: its message, and the row's block holds no curve any more.
  entry.Dissociation = two.folder.write("bad.txt", "0\t1\nTime\tRU\n");
  fill = Load_source_entry(store, 2, 3, entry, two.series, 1, Test_type::Kon_et_Koff);
  EXPECT_FALSE(fill.Success);
  EXPECT_FALSE(fill.Drawn);
  ASSERT_EQ(messages.shown.size(), 1u);
  // Only the start is compared: the row's place, counted from 1, and the opening of the reader's
  // own message.
  EXPECT_TRUE(messages.shown[0].starts_with("Source 3 of 3: Erreur:")) << messages.shown[0];
  // The association was readable, yet it goes too: a row that fails leaves no half-loaded block
  // for a fit to use.
  EXPECT_TRUE(store.Rep_Bloc_donnee.at(2).Rep_donnee.empty());
}

TEST(SourcesTable, ASheetLoadedAndSavedInItsFolderIsWrittenAgainByteForByte) {
  Message_capture messages;
  Temp_folder folder;
  const std::string original = Read_file(kT200 + "cycles.tsv");
  const std::string sheet_path = folder.write("cycles.tsv", original);
  const Sources_sheet_read sheet = Read_sources_sheet_file(sheet_path);
  ASSERT_EQ(sheet.Message, "");
  const std::vector<Source_entry> entries = Entries_from_sheet(sheet.Rows, sheet_path, Point_locale());
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[0].Concentration, "2.771E-08");
  // The sheet's bare file names become paths in the sheet's folder. The data files were not copied
  // there, so making entries does not depend on their being present.
  EXPECT_EQ(entries[0].Association, folder.path("assoc_c1_1.562ugml.txt"));
  EXPECT_EQ(entries[7].Dissociation, folder.path("dissoc_c8_200ugml.txt"));
  // The cell's text follows the locale in which it will be read again, hence the comma.
  EXPECT_EQ(Entries_from_sheet(sheet.Rows, sheet_path, Comma_locale())[0].Concentration, "2,771E-08");

  Class_All_series_in_treatement series;
  // Saved in the folder the paths point into, so that they can be written as bare names again;
  // that is what makes equal bytes possible.
  const std::string copy = folder.path("copy.tsv");
  ASSERT_TRUE(Save_sources_sheet(copy, entries, series, Point_locale()));
  EXPECT_EQ(Read_file(copy), original);
  EXPECT_TRUE(messages.shown.empty());
}

TEST(SourcesTable, SavedRowsKeepTheirSheetColumnsAndSeriesAreWrittenBesideTheSheet) {
  Message_capture messages;
  Temp_folder folder;
  const std::string sheet_path = folder.write("cycles.tsv", Read_file(kT200 + "cycles.tsv"));
  std::vector<Source_entry> entries = Entries_from_sheet(Read_sources_sheet_file(sheet_path).Rows, sheet_path,
                                                         Point_locale());
  // Two rows are enough: the first gets another association file, the second a series and a new
  // concentration.
  entries.resize(2);
  Class_All_series_in_treatement series;
  Data_series_point d;
  d.Nom_serie = "blank-subtracted dissoc";
  d.Coordinate = {{0, 1.5}, {0.1, 1.25}};
  Add_series(series, std::move(d));
  // Outside the sheet's folder, so the full path has to be written.
  entries[0].Association = "/elsewhere/a1.txt";  // another file: its count is not known
  entries[1].Dissociation = Series_cell("blank-subtracted dissoc");
  entries[1].Concentration = "6e-8";
  entries.push_back(Source_entry{});  // a blank row is no source

  const std::string saved = folder.path("saved.tsv");
  ASSERT_TRUE(Save_sources_sheet(saved, entries, series, Point_locale()));
  EXPECT_TRUE(messages.shown.empty());
  const Sources_sheet_read read = Read_sources_sheet_file(saved);
  ASSERT_EQ(read.Message, "");
  ASSERT_EQ(read.Rows.size(), 2u);
  const Source_row& first = read.Rows[0];
  // Index, cycle and label come from the sheet the row was loaded from and outlive the change of
  // its association.
  EXPECT_EQ(first.Index, 1);
  EXPECT_EQ(first.Cycle, 15);
  EXPECT_EQ(first.Concentration_label, 1.562);
  EXPECT_EQ(first.Concentration, 2.771e-08);
  EXPECT_EQ(first.Assoc_file, "/elsewhere/a1.txt");
  EXPECT_EQ(first.N_assoc, std::nullopt);
  EXPECT_EQ(first.Dissoc_file, "dissoc_c1_1.562ugml.txt");
  // The dissociation file was not changed, so its count and start time are still true and are
  // kept.
  EXPECT_EQ(first.N_dissoc, 5992);
  EXPECT_EQ(first.Dissoc_t0, 181.04);
  const Source_row& second = read.Rows[1];
  EXPECT_EQ(second.Concentration, 6e-8);
  EXPECT_EQ(second.Assoc_file, "assoc_c2_3.125ugml.txt");
  EXPECT_EQ(second.N_assoc, 1777);
  // Named from the saved sheet's stem, the row's number and the curve: "saved", 2, "dissoc".
  EXPECT_EQ(second.Dissoc_file, "saved_2_dissoc.txt");
  // The count is that of the series, which has two points. The start time belonged to the file it
  // replaced, so it is left blank.
  EXPECT_EQ(second.N_dissoc, 2);
  EXPECT_EQ(second.Dissoc_t0, std::nullopt);
  // One point a line, X and Y parted by a tab, with a plain newline at the end.
  EXPECT_EQ(Read_file(folder.path("saved_2_dissoc.txt")), "0\t1.5\n0.1\t1.25\n");
}

// The faults have to be found before anything is opened for writing: each case ends by checking
// that no sheet was made. Rows are numbered by their place in the table, blank ones included, so
// the negative concentration behind a blank row is source 2 of 2.
TEST(SourcesTable, ASheetThatCannotBeSavedIsNotWritten) {
  Temp_folder folder;
  Class_All_series_in_treatement series;
  struct Case {
    const char* what;
    std::vector<Source_entry> entries;
    std::string message;
  };
  const Case cases[] = {
      {"no source", {Source_entry{}}, "Error: The sources table holds no source to save"},
      {"concentration",
       {{"x", "a.txt", "", {}}},
       "Source 1 of 1: Error: Concentration must be > 0M and under  1.7e308M "},
      {"negative", {Source_entry{}, {"-1", "a.txt", "", {}}}, "Source 2 of 2: Error: Concentration must be > 0 M "},
      {"no file",
       {{"1e-8", "", "", {}}},
       "Source 1 of 1: Error: The source names no association and no dissociation curve"},
      {"series gone",
       {{"1e-8", Series_cell("gone"), "", {}}},
       "Source 1 of 1: Error: No series named gone on the tabPage2 tab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message_capture messages;
    // A path of its own for each case, so that the check for its absence cannot be upset by
    // another case.
    const std::string path = folder.path(std::string(c.what) + ".tsv");
    EXPECT_FALSE(Save_sources_sheet(path, c.entries, series, Point_locale()));
    EXPECT_EQ(messages.only(), c.message);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

// A series written beside the sheet, or the sheet itself, would replace a curve a row of the table
// names (now, or as its sheet was loaded): refused, and every file kept as it was.
TEST(SourcesTable, SavingNeverReplacesADataFileARowNames) {
  Temp_folder folder;
  Class_All_series_in_treatement series;
  Data_series_point s;
  s.Nom_serie = "blank";
  s.Coordinate = {{0, 1}, {1, 2}};
  Add_series(series, std::move(s));
  // These names are the ones that saving mine.tsv would give to a series: row 1's dissociation and
  // row 2's association.
  const std::string own = folder.write("mine_1_dissoc.txt", "0\t5\n1\t4\n");
  const std::string other = folder.write("mine_2_assoc.txt", "0\t1\n1\t2\n");
  const std::string plain = folder.write("plain.txt", "0\t3\n1\t4\n");
  // Only a path: the sheet is not written beforehand, so its absence after a refusal shows that
  // nothing was saved.
  const std::string sheet = folder.path("mine.tsv");
  Source_entry loaded{"1e-8", Series_cell("blank"), plain, {}};
  // The row now holds a series in that column, and the file written for it would take this very
  // name.
  loaded.Sheet.Assoc_file = folder.path("mine_1_assoc.txt");  // the file the sheet named before
  const std::string before = folder.write("mine_1_assoc.txt", "0\t7\n1\t8\n");
  struct Case {
    const char* what;
    std::string sheet;
    std::vector<Source_entry> entries;
    std::string message;
  };
  const Case cases[] = {
      {"over another row's file",
       sheet,
       {{"1e-8", plain, plain, {}}, {"2e-8", Series_cell("blank"), plain, {}}, {"3e-8", other, plain, {}}},
       "Source 2 of 3: Error: The series blank would be written over " + other +
           ", the data file of source 3: save the sheet under another name"},
      {"over its own row's other file",
       sheet,
       {{"1e-8", plain, Series_cell("blank"), {}}, {"2e-8", plain, own, {}}},
       "Source 1 of 2: Error: The series blank would be written over " + own +
           ", the data file of source 2: save the sheet under another name"},
      {"over the file its row was loaded with",
       sheet,
       {loaded},
       "Source 1 of 1: Error: The series blank would be written over " + before +
           ", the data file of source 1: save the sheet under another name"},
      {"the sheet over a data file",
       plain,
       {{"1e-8", other, plain, {}}},
       "Error: The sheet " + plain + " would be written over the data file of source 1: save it under another name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Message_capture messages;
    EXPECT_FALSE(Save_sources_sheet(c.sheet, c.entries, series, Point_locale()));
    EXPECT_EQ(messages.only(), c.message);
    // The cases share one folder, so every data file is read again after each of them, not just
    // the one its message names.
    EXPECT_EQ(Read_file(own), "0\t5\n1\t4\n");
    EXPECT_EQ(Read_file(other), "0\t1\n1\t2\n");
    EXPECT_EQ(Read_file(plain), "0\t3\n1\t4\n");
    EXPECT_EQ(Read_file(before), "0\t7\n1\t8\n");
    EXPECT_FALSE(std::filesystem::exists(sheet));
  }
}

}  // namespace
}  // namespace Brenvale
