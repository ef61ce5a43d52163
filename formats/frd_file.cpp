/*
 * Turns an XML run document into steps, and the steps into curves and a listing, by searching for
 * tags as text instead of building a tree. Read_frd loads the whole stream, walks the steps in
 * file order, decodes each one's two base64 arrays and stops at the first defect with a message
 * and no steps. Frd_cycles and Frd_listing both take their numbers from Cycle_of_steps, so a cycle
 * in the listing and the curve of that number are the same. The helpers pass views into the loaded
 * document, which hold only while that text is alive and unchanged.
 */
#include "formats/frd_file.h"

#include <cstring>

#include "formats/delimited_text.h"

namespace Brenvale {
namespace {

// An .frd file of a long run is a few MiB; this bound only keeps a wrong file from filling the memory.
constexpr std::size_t kMaxFrdBytes = 256u << 20;

// "<" or "</" and the tag, built by appending (GCC 12 warns falsely on a literal plus a temporary).
std::string Tag_text(const char* opening, std::string_view tag, const char* closing = "") {
  std::string text(opening);
  text.append(tag);
  text.append(closing);
  return text;
}

// The text between <tag ...> and </tag> in the part of the document [from, to); nothing when the
// element is not there. A self-closed <tag/> is empty. end receives the position after the element.
std::optional<std::string_view> Element(std::string_view doc, std::string_view tag, std::size_t from, std::size_t to,
                                        std::size_t* end = nullptr) {
  // The first closing tag found ends the element, so this relies on an element not holding another
  // of its own name.
  const std::string open = Tag_text("<", tag);
  std::size_t at = from;
  while (true) {
    at = doc.find(open, at);
    if (at == std::string_view::npos || at >= to) return std::nullopt;
    const std::size_t after = at + open.size();
    // The character after the name must end it: a search for "Step" also hits "<StepType" and
    // "<StepName", and the "T" or "N" that follows rejects them.
    if (after < doc.size() && (doc[after] == '>' || doc[after] == ' ' || doc[after] == '/' || doc[after] == '\t' ||
                               doc[after] == '\n' || doc[after] == '\r')) {
      break;
    }
    at = after;
  }
  const std::size_t close_of_open = doc.find('>', at);
  if (close_of_open == std::string_view::npos || close_of_open >= to) return std::nullopt;
  // A self-closed element has no closing tag; without this case the search below would run on to
  // the closing tag of a later element of the same name.
  if (doc[close_of_open - 1] == '/') {
    if (end) *end = close_of_open + 1;
    return std::string_view();
  }
  const std::string close = Tag_text("</", tag, ">");
  const std::size_t closing = doc.find(close, close_of_open);
  if (closing == std::string_view::npos || closing > to) return std::nullopt;
  if (end) *end = closing + close.size();
  return doc.substr(close_of_open + 1, closing - close_of_open - 1);
}

// The attribute of the element's opening tag that starts at the first <tag in [from, to).
std::optional<std::string_view> Attribute(std::string_view doc, std::string_view tag, std::string_view name,
                                          std::size_t from, std::size_t to) {
  // The blank after the tag is part of the search, so an opening tag without attributes is not a
  // match.
  const std::size_t at = doc.find(Tag_text("<", tag, " "), from);
  if (at == std::string_view::npos || at >= to) return std::nullopt;
  const std::size_t close = doc.find('>', at);
  const std::string_view open = doc.substr(at, close - at);
  // The blank before the name keeps a longer attribute name with the same ending from matching.
  const std::size_t key = open.find(Tag_text(" ", name, "=\""));
  if (key == std::string_view::npos) return std::nullopt;
  // Skips the blank, the name, the equals sign and the opening quote: for Points that is 6 + 3 = 9
  // characters.
  const std::size_t value = key + name.size() + 3;
  const std::size_t quote = open.find('"', value);
  if (quote == std::string_view::npos) return std::nullopt;
  return open.substr(value, quote - value);
}

// XML text with its five named entities and numeric character references replaced.
std::string Text_of(std::string_view raw) {
  // An ampersand that starts no known reference is copied as it is and the scan goes on with the
  // next character, so odd text is kept and never fails the file. For example "&#xB5;" gives code
  // 0xB5, written as the two bytes C2 B5, while "&foo;" stays "&foo;".
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      out += raw[i];
      continue;
    }
    const std::size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) {
      out += raw[i];
      continue;
    }
    const std::string_view name = raw.substr(i + 1, semi - i - 1);
    std::uint32_t code = 0;
    if (name == "amp")
      code = '&';
    else if (name == "lt")
      code = '<';
    else if (name == "gt")
      code = '>';
    else if (name == "quot")
      code = '"';
    else if (name == "apos")
      code = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      for (char c : name.substr(hex ? 2 : 1)) {
        const int digit = (c >= '0' && c <= '9')                          ? c - '0'
                          : hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10
                                                                          : -1;
        // The range is tested before the multiplication: at most 0x10FFFF times 16 plus 15 still
        // fits 32 bits, so a long row of digits cannot wrap round to a valid code.
        if (digit < 0 || code > 0x10FFFF) {
          code = 0;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
      }
    }
    // Zero stands for an unknown name, a bad digit and a stated code of 0 alike; in each case the
    // ampersand stays literal.
    if (code == 0 || code > 0x10FFFF) {
      out += raw[i];
      continue;
    }
    // UTF-8 of the code point.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    // The loop's own increment then steps past the semicolon.
    i = semi;
  }
  return out;
}

// A number of the file; -1 is how it says "none".
std::optional<double> Stated(std::string_view text) {
  // Text that does not parse counts as none too, so an unreadable concentration leaves the field
  // unset and does not fail the file.
  const auto number = Parse_plain_number(Trim_blanks(text));
  if (!number || number->Value == -1.0) return std::nullopt;
  return number->Value;
}

// The bits are put together byte by byte, lowest first, so the result does not depend on the
// machine's byte order: 00 00 80 3F becomes 0x3F800000, which is 1.0. One to three bytes left at
// the end would be dropped, which is why Read_frd checks the length first.
std::vector<double> Floats_of(const std::string& bytes) {
  std::vector<double> values(bytes.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
    const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    float value = 0.0f;
    // Copying the bits is the defined way to view them as a float; a pointer cast would break the
    // aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    values[i] = static_cast<double>(value);
  }
  return values;
}

// The molar factor of an .frd molar unit.
std::optional<double> Molar_unit_factor(const std::string& unit) {
  // Case matters, since "M" and "mM" differ by a thousand. The micro sign is accepted as plain "u"
  // and as either of its two Unicode characters, U+00B5 and U+03BC.
  if (unit == "M") return 1.0;
  if (unit == "mM") return 1e-3;
  if (unit == "uM" || unit == "\xC2\xB5M" || unit == "\xCE\xBCM") return 1e-6;
  if (unit == "nM") return 1e-9;
  if (unit == "pM") return 1e-12;
  return std::nullopt;
}

// Cycle number (from 1) of each step, 0 for a step of no cycle: an ASSOC step followed by a DISASSOC step.
std::vector<std::size_t> Cycle_of_steps(const std::vector<Frd_step>& steps) {
  // Both steps of a pair get the same number: BASELINE, ASSOC, DISASSOC, ASSOC, DISASSOC gives 0,
  // 1, 1, 2, 2. A pair with an empty step is not counted, and Frd_cycles relies on that when it
  // takes the first time of each.
  std::vector<std::size_t> cycle(steps.size(), 0);
  std::size_t count = 0;
  for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
    if (steps[k].Type == "ASSOC" && steps[k + 1].Type == "DISASSOC" && !steps[k].X.empty() && !steps[k + 1].X.empty()) {
      cycle[k] = cycle[k + 1] = ++count;
    }
  }
  return cycle;
}

}  // namespace

// A byte order mark and leading blanks are skipped. Any XML declaration is enough here, so
// Read_frd still looks for the root element itself.
bool Looks_like_frd(const std::string& first_bytes) {
  std::string_view s(first_bytes);
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  s = Trim_blanks(s);
  return s.starts_with("<?xml") || s.starts_with("<ExperimentResults");
}

std::optional<std::string> Decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t padding = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z')
      value = c - 'A';
    else if (c >= 'a' && c <= 'z')
      value = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      value = c - '0' + 52;
    else if (c == '+')
      value = 62;
    else if (c == '/')
      value = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // data after the padding
    // Each character brings 6 bits and a byte leaves as soon as 8 are waiting. With "TWE=", T and
    // W make 12 bits, giving "M" with 4 left over; E makes 10, giving "a" with 2 left over.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Six bits left over mean a last group of one character, which cannot hold a byte. Missing
  // padding is accepted, more than two signs are not.
  if (padding > 2 || bits >= 6) return std::nullopt;
  return out;
}

Frd_read Read_frd(std::istream& in, const std::string& name) {
  Frd_read read;
  std::string doc;
  char chunk[1 << 16];
  // The last chunk is usually short, and read then reports failure although it delivered bytes;
  // the count keeps them from being lost.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    doc.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (doc.size() > kMaxFrdBytes) {
      read.Message = "Error: " + name + ": larger than " + std::to_string(kMaxFrdBytes) + " bytes";
      return read;
    }
  }
  // Dropping the steps read so far keeps the rule that a message and steps do not occur together.
  const auto fail = [&](const std::string& what) {
    read.Steps.clear();
    read.Message = "Error: " + name + ": " + what;
    return read;
  };
  if (Trim_blanks(doc).empty() || doc.find_first_not_of(" \t\r\n") == std::string::npos) {
    return fail("empty file; an .frd file is an XML document of the instrument's steps (<ExperimentResults>)");
  }
  const std::size_t root = doc.find("<ExperimentResults");
  if (!Looks_like_frd(doc.substr(0, 256)) || root == std::string::npos) {
    return fail("not an .frd file: no <ExperimentResults> element");
  }
  // The sensor's name and role are optional; without them the strings stay empty and the read goes
  // on.
  if (const auto info = Element(doc, "ExperimentInfo", root, doc.size())) {
    const std::string_view part = *info;
    if (const auto sensor = Element(part, "SensorName", 0, part.size())) read.Sensor = Text_of(*sensor);
    if (const auto role = Element(part, "SensorRole", 0, part.size())) read.Sensor_role = Text_of(*role);
  }
  std::size_t kinetics_end = 0;
  const auto kinetics = Element(doc, "KineticsData", root, doc.size(), &kinetics_end);
  if (!kinetics) return fail("no <KineticsData> element: the file holds no steps");
  const std::string_view steps = *kinetics;
  // Each search starts where the last step ended, which keeps the steps in file order.
  std::size_t at = 0;
  while (true) {
    std::size_t end = 0;
    const auto step = Element(steps, "Step", at, steps.size(), &end);
    if (!step) break;
    at = end;
    const std::string_view s = *step;
    Frd_step out;
    const auto text = [&](std::string_view part, const char* tag) {
      const auto e = Element(part, tag, 0, part.size());
      return e ? Text_of(*e) : std::string();
    };
    // The step is not stored yet, so the count plus one is its number from 1, as in the listing.
    const std::string where = "step " + std::to_string(read.Steps.size() + 1);
    out.Type = text(s, "StepType");
    out.Name = text(s, "StepName");
    if (const auto common = Element(s, "CommonData", 0, s.size())) {
      out.Sample = text(*common, "SampleID");
      out.Well_type = text(*common, "WellType");
      out.Concentration = Stated(text(*common, "Concentration"));
      out.Concentration_unit = text(*common, "ConcentrationUnits");
      out.Molar_concentration = Stated(text(*common, "MolarConcentration"));
      out.Molar_unit = text(*common, "MolarConcUnits");
      out.Molecular_weight = Stated(text(*common, "MolecularWeight"));
    }
    // Both arrays are required. The sixth character of the tag, X or Y, decides which one the
    // values go to.
    for (const char* tag : {"AssayXData", "AssayYData"}) {
      const auto data = Element(s, tag, 0, s.size());
      if (!data) return fail(where + " (" + out.Type + "): no <" + tag + "> element");
      const auto bytes = Decode_base64(*data);
      if (!bytes || bytes->size() % 4 != 0) {
        return fail(where + " (" + out.Type + "): <" + tag + "> is not base64 of 4-byte floats");
      }
      std::vector<double> values = Floats_of(*bytes);
      // The Points attribute may be absent; when present it must equal the decoded count, which
      // catches an array that was cut short at a whole float.
      if (const auto points = Attribute(s, tag, "Points", 0, s.size())) {
        const auto stated = Parse_plain_number(*points);
        if (!stated || stated->Value != static_cast<double>(values.size())) {
          return fail(where + " (" + out.Type + "): <" + tag + "> holds " + std::to_string(values.size()) +
                      " values, but its Points says " + std::string(*points));
        }
      }
      (tag[5] == 'X' ? out.X : out.Y) = std::move(values);
    }
    // Frd_cycles indexes Y with the positions of X, so equal lengths must hold for each stored
    // step.
    if (out.X.size() != out.Y.size()) {
      return fail(where + " (" + out.Type + "): " + std::to_string(out.X.size()) + " times but " +
                  std::to_string(out.Y.size()) + " responses");
    }
    read.Steps.push_back(std::move(out));
  }
  if (read.Steps.empty()) return fail("no <Step> in <KineticsData>: the file holds no steps");
  return read;
}

std::vector<Export_curve> Frd_cycles(const Frd_read& read) {
  std::vector<Export_curve> curves;
  const std::vector<std::size_t> cycle = Cycle_of_steps(read.Steps);
  for (std::size_t k = 0; k + 1 < read.Steps.size(); ++k) {
    // The DISASSOC step carries the same cycle number, so the type test is what keeps a pair from
    // giving two curves.
    if (cycle[k] == 0 || read.Steps[k].Type != "ASSOC") continue;
    const Frd_step& assoc = read.Steps[k];
    const Frd_step& dissoc = read.Steps[k + 1];
    const double t0 = assoc.X.front();
    Export_curve curve;
    curve.Cycle = static_cast<std::int64_t>(cycle[k]);
    curve.Concentration = assoc.Concentration;
    curve.Concentration_unit = assoc.Concentration ? assoc.Concentration_unit : std::string();
    // A molar unit that is not known leaves the curve's molar value unset instead of guessing a
    // scale.
    if (assoc.Molar_concentration) {
      if (const auto factor = Molar_unit_factor(assoc.Molar_unit))
        curve.Molar_concentration = *assoc.Molar_concentration * *factor;
    }
    curve.Legend = "Cycle " + std::to_string(cycle[k]) + "; " + (read.Sensor.empty() ? "" : read.Sensor + "; ") +
                   assoc.Sample;
    if (assoc.Concentration)
      curve.Legend += "; conc=" + Shortest_text(*assoc.Concentration) + " " + assoc.Concentration_unit;
    // Times are shifted so that the association starts at 0: with a baseline from 100 s,
    // association from 160 s and dissociation from 460 s, the curve starts at -60 and the
    // injection runs from 0 to 300.
    const auto add = [&](const Frd_step& step) {
      for (std::size_t i = 0; i < step.X.size(); ++i) {
        curve.X.push_back(step.X[i] - t0);
        curve.Y.push_back(step.Y[i]);
      }
    };
    // Only a BASELINE step directly before the association is joined on; after a step of another
    // type the curve starts at the association itself.
    if (k > 0 && read.Steps[k - 1].Type == "BASELINE") add(read.Steps[k - 1]);
    add(assoc);
    add(dissoc);
    curve.Injection_start = 0.0;
    curve.Injection_end = dissoc.X.front() - t0;
    curves.push_back(std::move(curve));
  }
  return curves;
}

std::string Frd_listing(const Frd_read& read) {
  std::string out;
  const std::vector<std::size_t> cycle = Cycle_of_steps(read.Steps);
  for (std::size_t k = 0; k < read.Steps.size(); ++k) {
    const Frd_step& s = read.Steps[k];
    // A missing value becomes an empty cell, so each line keeps the same number of columns; a step
    // without points likewise has blank first and last times.
    std::string concentration = s.Concentration ? Shortest_text(*s.Concentration) + " " + s.Concentration_unit : "";
    std::string molar = s.Molar_concentration ? Shortest_text(*s.Molar_concentration) + " " + s.Molar_unit : "";
    out += Join_delimited(
        {std::to_string(k + 1), s.Type, s.Name, s.Sample, concentration, molar, std::to_string(s.X.size()),
         s.X.empty() ? "" : Shortest_text(s.X.front()), s.X.empty() ? "" : Shortest_text(s.X.back()),
         cycle[k] == 0 ? std::string() : "cycle " + std::to_string(cycle[k])},
        '\t');
    out += '\n';
  }
  return out;
}

Export_read Frd_as_export(const Frd_read& read) {
  Export_read out;
  out.Layout = Export_layout::Octet_frd;
  out.Message = read.Message;
  // A failed read passes on its message with no curves and no listing.
  if (!read.Message.empty()) return out;
  out.Curves = Frd_cycles(read);
  out.Listing = Frd_listing(read);
  return out;
}

}  // namespace Brenvale
