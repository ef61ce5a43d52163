// Reading an Octet .frd file (bio-layer interferometry): one sensor's run as an XML document of steps,
// each with its sample, concentration and time and response arrays (base64 of little-endian float32).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "formats/instrument_export.h"

namespace Brenvale {

// One step of the run, in file order.
struct Frd_step {
  std::string Type;                           // StepType: BASELINE, LOADING, ASSOC, DISASSOC, KREGENERATION, ...
  std::string Name;                           // StepName
  std::string Sample;                         // SampleID
  std::string Well_type;                      // WellType
  std::optional<double> Concentration;        // as given, in Concentration_unit; -1 in the file: none
  std::string Concentration_unit;             // ConcentrationUnits
  std::optional<double> Molar_concentration;  // in Molar_unit; -1 in the file: none
  std::string Molar_unit;                     // MolarConcUnits
  std::optional<double> Molecular_weight;     // g/mol; -1 in the file: none
  std::vector<double> X;                      // time in s, on the run's clock
  std::vector<double> Y;                      // response in nm
};

// What was read; on failure Steps is empty and Message says why.
struct Frd_read {
  std::string Sensor;       // SensorName
  std::string Sensor_role;  // SensorRole: LIGAND, REFERENCE, ...
  std::vector<Frd_step> Steps;
  std::string Message;
};

// True when the first bytes of a file are those of an .frd file (an XML document).
bool Looks_like_frd(const std::string& first_bytes);

// Reads an .frd document from a stream; name is the file as messages give it.
Frd_read Read_frd(std::istream& in, const std::string& name);

// Bytes decoded from base64 (whitespace between the characters skipped); nothing when the text is not
// base64.
std::optional<std::string> Decode_base64(std::string_view text);

// The cycles of a run: each ASSOC step followed by a DISASSOC step, as one curve from the step before
// the association (its baseline) to the end of the dissociation, times less the association's start
// so that the injection starts at 0, the injection's start and end set, the legend naming the step,
// the sample and the concentration.
std::vector<Export_curve> Frd_cycles(const Frd_read& read);

// The run's steps, one line each: number, type, name, sample, concentration and unit, molar
// concentration, points, first and last time, and the cycle an ASSOC or DISASSOC step belongs to.
std::string Frd_listing(const Frd_read& read);

// The file as an export: its cycles as curves, its listing as the steps.
Export_read Frd_as_export(const Frd_read& read);

}  // namespace Brenvale
