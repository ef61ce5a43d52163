// The terms a scientist switches on and off around a binding model: how Rmax is shared, where each
// phase starts, and the instrument's additive terms (bulk refractive index, baseline offset, drift).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Tessel::Kinetics {

enum class Rmax_scope { Global, Local };             // one Rmax, or one per cycle
enum class Dissociation_start { Continuity, Free };  // R0 where the association left it, or fitted
enum class Association_start { Zero, Free };         // no bound analyte at the injection, or a fitted level S
enum class Bulk_term { None, Local };                // RI per cycle during the injection
enum class Offset_term { None, Global, Local };      // a level over the whole cycle
enum class Drift_term { None, Local };               // a slope per cycle over the whole cycle

struct Terms {
  Rmax_scope Rmax = Rmax_scope::Global;
  Dissociation_start Start = Dissociation_start::Continuity;
  Association_start Assoc_start = Association_start::Zero;
  Bulk_term Bulk = Bulk_term::None;
  Offset_term Offset = Offset_term::None;
  Drift_term Drift = Drift_term::None;
};

// The words the command line and the window use for each choice, and their reading; none for a word
// that names no choice.
std::optional<Rmax_scope> Rmax_scope_named(std::string_view word);                  // global, local
std::optional<Dissociation_start> Dissociation_start_named(std::string_view word);  // continuity, free
std::optional<Association_start> Association_start_named(std::string_view word);    // zero, free
std::optional<Bulk_term> Bulk_term_named(std::string_view word);                    // none, local
std::optional<Offset_term> Offset_term_named(std::string_view word);                // none, global, local
std::optional<Drift_term> Drift_term_named(std::string_view word);                  // none, local

// Sets the term of an option ("--rmax", "--start", "--assoc-start", "--bulk", "--offset", "--drift") to the
// choice word names; the message when the word names none of its choices ("--rmax must be global or
// local, not x") or the option is no term.
std::optional<std::string> Set_term(std::string_view option, std::string_view word, Terms& terms);

// The terms as options would give them: "--rmax local --start free", empty for the defaults.
std::string Terms_text(const Terms& terms);

}  // namespace Tessel::Kinetics
