/*
 * Checks the closed-form binding models against formulas written out a second time here. For a
 * grid of constants and abscissae, each model test compares the response with its closed form. It
 * then asks for the gradient, which must return the very same response, and holds the derivatives
 * to central differences of models rebuilt at shifted constants. A separate test holds the
 * exponential functor to std::exp bit for bit, down through the subnormal results to zero.
 */
#include "engine/binding_models.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace Tessel {
namespace {

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Checks gradient against central differences of response over each variable of p; magnitude is
// the size of the largest term of the response, which sets the rounding of the differences.
template <std::size_t N>
void Expect_finite_differences(const std::function<double(const std::array<double, N>&)>& response,
                               const std::array<double, N>& p,
                               const std::array<double, N>& gradient, double magnitude) {
  for (std::size_t i = 0; i < N; ++i) {
    SCOPED_TRACE(testing::Message() << "variable " << i);
    // The step follows the variable's size, since constants run from 1e-8 to 1e7: Kd 1e-8 moves by
    // 1e-14, Kon 1e5 by 0.1. A variable at 0 needs an absolute step, or up and down would coincide
    // and the quotient be 0 / 0.
    const double h = p[i] == 0.0 ? 1e-6 : 1e-6 * std::abs(p[i]);
    std::array<double, N> up = p;
    std::array<double, N> down = p;
    up[i] += h;
    down[i] -= h;
    const double r_up = response(up);
    const double r_down = response(down);
    // Divides by the distance really travelled, not 2h: p + h and p - h are themselves rounded.
    const double difference = (r_up - r_down) / (up[i] - down[i]);
    // Truncation of the difference is of order h^2; its rounding of order epsilon magnitude / h.
    const double rounding = 16.0 * kEpsilon * std::max(magnitude, 1.0) / h;
    // The absolute part keeps a margin where the derivative is 0. With Rmax 100 and Rkd 2,
    // magnitude is 102 and h is 1e-4 for Rmax, so it is about 3.6e-9.
    EXPECT_NEAR(gradient[i], difference, 1e-6 * std::abs(difference) + rounding);
  }
}

TEST(VanishingExponential, IsTheExponentialBitForBit) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  // The listed values bracket the changes of regime: results turn subnormal just below -708.396,
  // and round to 0 below about -745.13322, so -745.1332 still gives the smallest subnormal and
  // -745.14 gives 0.
  std::vector<double> exponents = {0.0,    -0.0,    -tiny,    -1e-300, -1.0,    -700.0,
                                   -708.3, -708.4,  -709.0,   -745.13, -745.1332, -745.14,
                                   -745.9, -746.0,  -746.001, -800.0,  -1e4,    -1e300,
                                   -inf,   1.0,     709.0,    710.0,   inf};
  // Across the exponents whose exponential is subnormal, and past the last of them.
  for (double e = -760.0; e < -700.0; e += 0.003) {
    exponents.push_back(e);
  }
  for (const double exponent : exponents) {
    SCOPED_TRACE(testing::Message() << exponent);
    // Comparing bits rejects an error of one unit in the last place, and also tells 0 from -0,
    // which compare equal as doubles.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(Vanishing_exponential{}(exponent)),
              std::bit_cast<std::uint64_t>(std::exp(exponent)));
  }
  // NaN stands apart because its payload bits are not required to match.
  EXPECT_TRUE(std::isnan(Vanishing_exponential{}(std::numeric_limits<double>::quiet_NaN())));
}

TEST(AffinityModel, ResponseAndDerivatives) {
  struct Case {
    std::array<double, 3> p;  // Rmax, Kd, Rkd
    std::vector<double> x;
  };
  // Rkd 0 takes the absolute step of the differences, and a negative Rmax checks a falling curve.
  // At x = Kd = 1 the second case gives 4 · 1 / 2 = 2.
  const Case cases[] = {
      {{100.0, 1e-8, 2.0}, {0.0, 1e-10, 5e-9, 1e-8, 3e-8, 1e-6}},
      {{4.0, 1.0, 0.0}, {0.0, 0.5, 1.0, 3.0, 100.0}},
      {{-3.0, 2.5, 1e3}, {0.1, 2.5, 40.0}},
  };
  for (const Case& c : cases) {
    for (const double x : c.x) {
      SCOPED_TRACE(testing::Message() << "Rmax " << c.p[0] << " Kd " << c.p[1] << " x " << x);
      auto response = [x](const std::array<double, 3>& p) {
        return Affinity_model{p[0], p[1], p[2]}.Response(x);
      };
      const Affinity_model model{c.p[0], c.p[1], c.p[2]};
      EXPECT_NEAR(model.Response(x), c.p[2] + c.p[0] * x / (x + c.p[1]),
                  1e-14 * (std::abs(c.p[0]) + std::abs(c.p[2])));
      std::array<double, 3> gradient{};
      // Exact equality, so a caller may take the value from either method. This call also fills
      // gradient, so it must precede the difference check.
      EXPECT_EQ(model.Gradient(x, gradient), model.Response(x));
      Expect_finite_differences<3>(response, c.p, gradient, std::abs(c.p[0]) + std::abs(c.p[2]));
    }
  }
}

const std::vector<double> kTimes = {0.0, 0.5, 1.0, 30.0, 299.0, 3000.0};

TEST(AssociationModel, ResponseAndDerivatives) {
  struct Case {
    std::array<double, 4> p;  // Rmax, Kon, Koff, Rini
    double c;
  };
  const Case cases[] = {
      {{100.0, 1e5, 1e-3, 0.5}, 1e-8},
      {{12.0, 3e4, 2e-3, -0.5}, 1e-7},
      {{2.0, 1.0, 1.0, 0.5}, 1.0},
      {{50.0, 1e7, 0.5, 3.0}, 2e-7},  // kobs 2.5: exp(-kobs t) is 0 at the last times
      {{-20.0, 2e6, 1e-4, 10.0}, 3e-9},
  };
  for (const Case& c : cases) {
    for (const double t : kTimes) {
      SCOPED_TRACE(testing::Message() << "Kon " << c.p[1] << " Koff " << c.p[2] << " C " << c.c
                                      << " t " << t);
      // The concentration stays fixed while the four constants move, so it has no entry in the
      // gradient.
      auto response = [&c, t](const std::array<double, 4>& p) {
        return Association_model(p[0], p[1], p[2], p[3], c.c).Response(t);
      };
      const Association_model model(c.p[0], c.p[1], c.p[2], c.p[3], c.c);
      const double kd = c.p[2] / c.p[1];
      const double req = c.p[0] * c.c / (kd + c.c);
      // In the first case Kd is 1e-8, equal to C, so req is 50 and the observed rate 2e-3; at t =
      // 0 the closed form reduces to Rini, 0.5.
      const double closed = c.p[3] + req * (1.0 - std::exp(-(c.p[1] * c.c + c.p[2]) * t));
      EXPECT_NEAR(model.Response(t), closed, 1e-13 * (std::abs(req) + std::abs(c.p[3])));
      std::array<double, 4> gradient{};
      EXPECT_EQ(model.Gradient(t, gradient), model.Response(t));
      Expect_finite_differences<4>(response, c.p, gradient, std::abs(req) + std::abs(c.p[3]));
    }
  }
}

TEST(DissociationModel, ResponseAndDerivatives) {
  struct Case {
    std::array<double, 2> p;  // Koff, Rfinal
    double y0;
  };
  // With Koff ln 2 the distance to Rfinal halves per unit of time: from 10 towards 2, the response
  // at t = 1 is 6.
  const Case cases[] = {
      {{1e-3, 3.0}, 50.0},
      {{0.7, -2.0}, 10.0},
      {{std::log(2.0), 2.0}, 10.0},
      {{5.0, 0.0}, 1e3},
      {{2e-2, 40.0}, 1.0},  // rising towards Rfinal
  };
  for (const Case& c : cases) {
    for (const double t : kTimes) {
      SCOPED_TRACE(testing::Message() << "Koff " << c.p[0] << " Rfinal " << c.p[1] << " t " << t);
      auto response = [&c, t](const std::array<double, 2>& p) {
        return Dissociation_model(p[0], p[1], c.y0).Response(t);
      };
      const Dissociation_model model(c.p[0], c.p[1], c.y0);
      const double closed = c.p[1] + (c.y0 - c.p[1]) * std::exp(-c.p[0] * t);
      EXPECT_NEAR(model.Response(t), closed, 1e-13 * (std::abs(c.y0) + std::abs(c.p[1])));
      std::array<double, 2> gradient{};
      EXPECT_EQ(model.Gradient(t, gradient), model.Response(t));
      // The magnitude adds the sizes of y0 and Rfinal rather than taking their difference, which
      // could be small while the rounding of the terms is not.
      Expect_finite_differences<2>(response, c.p, gradient, std::abs(c.y0) + std::abs(c.p[1]));
    }
  }
}


}  // namespace
}  // namespace Tessel
