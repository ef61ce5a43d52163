/*
 * Translates between the words for the model's terms and their enum values, in both directions,
 * through one constant table per term. Reading goes from Set_term through the reader of the
 * option's term to Named, which searches that term's table. Writing goes from Terms_text through
 * Word over the same tables, so a word written for a choice is also the word that reads back as
 * it.
 */
#include "kinetics/terms.h"

#include <array>
#include <utility>

namespace Tessel::Kinetics {
namespace {

// Compares exactly, case included, so "Global" finds nothing where the table holds "global". The
// tables are short enough for a linear search.
template <class Choice, std::size_t N>
std::optional<Choice> Named(std::string_view word, const std::array<std::pair<std::string_view, Choice>, N>& words) {
  for (const auto& [name, choice] : words) {
    if (name == word) return choice;
  }
  return std::nullopt;
}

// The reverse search; a value absent from the table gives an empty view. The view returned points
// into a string literal, so it stays valid after the call.
template <class Choice, std::size_t N>
std::string_view Word(Choice choice, const std::array<std::pair<std::string_view, Choice>, N>& words) {
  for (const auto& [name, value] : words) {
    if (value == choice) return name;
  }
  return {};
}

// Keep each array's size equal to its entries: a larger size would add a pair with an empty name,
// and an empty word would then read as the enum's first choice.
constexpr std::array<std::pair<std::string_view, Rmax_scope>, 2> kRmax{
    {{"global", Rmax_scope::Global}, {"local", Rmax_scope::Local}}};
constexpr std::array<std::pair<std::string_view, Dissociation_start>, 2> kStart{
    {{"continuity", Dissociation_start::Continuity}, {"free", Dissociation_start::Free}}};
constexpr std::array<std::pair<std::string_view, Association_start>, 2> kAssoc{
    {{"zero", Association_start::Zero}, {"free", Association_start::Free}}};
constexpr std::array<std::pair<std::string_view, Bulk_term>, 2> kBulk{
    {{"none", Bulk_term::None}, {"local", Bulk_term::Local}}};
constexpr std::array<std::pair<std::string_view, Offset_term>, 3> kOffset{
    {{"none", Offset_term::None}, {"global", Offset_term::Global}, {"local", Offset_term::Local}}};
constexpr std::array<std::pair<std::string_view, Drift_term>, 2> kDrift{
    {{"none", Drift_term::None}, {"local", Drift_term::Local}}};

}  // namespace

std::optional<Rmax_scope> Rmax_scope_named(std::string_view word) { return Named(word, kRmax); }
std::optional<Dissociation_start> Dissociation_start_named(std::string_view word) { return Named(word, kStart); }
std::optional<Association_start> Association_start_named(std::string_view word) { return Named(word, kAssoc); }
std::optional<Bulk_term> Bulk_term_named(std::string_view word) { return Named(word, kBulk); }
std::optional<Offset_term> Offset_term_named(std::string_view word) { return Named(word, kOffset); }
std::optional<Drift_term> Drift_term_named(std::string_view word) { return Named(word, kDrift); }

// An empty optional means success. Each branch returns its message before assigning, so a failed
// call leaves terms unchanged.
std::optional<std::string> Set_term(std::string_view option, std::string_view word, Terms& terms) {
  // The choices are spelled out by hand at each call, so a choice added to a table must be added
  // there too.
  const auto bad = [&](const char* words) {
    return std::string(option) + " must be " + words + ", not " + std::string(word);
  };
  if (option == "--rmax") {
    const auto choice = Rmax_scope_named(word);
    if (!choice) return bad("global or local");
    terms.Rmax = *choice;
  } else if (option == "--start") {
    const auto choice = Dissociation_start_named(word);
    if (!choice) return bad("continuity or free");
    terms.Start = *choice;
  } else if (option == "--assoc-start") {
    const auto choice = Association_start_named(word);
    if (!choice) return bad("zero or free");
    terms.Assoc_start = *choice;
  } else if (option == "--bulk") {
    const auto choice = Bulk_term_named(word);
    if (!choice) return bad("none or local");
    terms.Bulk = *choice;
  } else if (option == "--offset") {
    const auto choice = Offset_term_named(word);
    if (!choice) return bad("none, global or local");
    terms.Offset = *choice;
  } else if (option == "--drift") {
    const auto choice = Drift_term_named(word);
    if (!choice) return bad("none or local");
    terms.Drift = *choice;
  } else {
    return std::string(option) + " is no term; the terms are --rmax, --start, --assoc-start, --bulk, --offset and --drift";
  }
  return std::nullopt;
}

// Compares with a default-constructed Terms, so changing a default in the struct also changes
// which terms are written. With Rmax and Drift both Local and the rest default, the result is
// "--rmax local --drift local".
std::string Terms_text(const Terms& terms) {
  const Terms defaults;
  std::string text;
  const auto add = [&text](std::string_view option, std::string_view word) {
    if (!text.empty()) text += ' ';
    text += option;
    text += ' ';
    text += word;
  };
  if (terms.Rmax != defaults.Rmax) add("--rmax", Word(terms.Rmax, kRmax));
  if (terms.Start != defaults.Start) add("--start", Word(terms.Start, kStart));
  if (terms.Assoc_start != defaults.Assoc_start) add("--assoc-start", Word(terms.Assoc_start, kAssoc));
  if (terms.Bulk != defaults.Bulk) add("--bulk", Word(terms.Bulk, kBulk));
  if (terms.Offset != defaults.Offset) add("--offset", Word(terms.Offset, kOffset));
  if (terms.Drift != defaults.Drift) add("--drift", Word(terms.Drift, kDrift));
  return text;
}

}  // namespace Tessel::Kinetics
