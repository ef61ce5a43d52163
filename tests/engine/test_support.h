// Jobs for the engine tests: noiseless curves with known constants and modest settings.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/swarm.h"

namespace Tessel::Testing {

// True constants of the synthetic curves, in each test type's variable order.
std::vector<double> True_constants(std::uint32_t type_test);

// A job of the given type whose curves follow True_constants exactly, with bounds around them
// and settings small enough for a quick fit.
std::unique_ptr<Data_analyse> Synthetic_job(std::uint32_t type_test);

// Sets every optimisation setting of a job to a small, valid configuration.
void Modest_settings(Data_analyse& job);

// Settings of a full fit: 20 swarm slots of 20 particles, 10 initial swarms of 8, 400 iterations.
void Recovery_settings(Data_analyse& job);

// A one-block job holding the given points in data set 0 (and data set 1 for test type 3).
std::unique_ptr<Data_analyse> Points_job(std::uint32_t type_test, const std::vector<double>& x,
                                         const std::vector<double>& y, double concentration = 0.0,
                                         const std::vector<double>& x1 = {},
                                         const std::vector<double>& y1 = {});

// A single swarm slot holding one living particle at position, sized for the job.
std::vector<Swarm> One_particle_at(const Data_analyse& job, const std::vector<double>& position);

}  // namespace Tessel::Testing
