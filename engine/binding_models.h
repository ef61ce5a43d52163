// The four binding models at one point, written once for every error loop and drawn curve: the
// response, and its partial derivatives with respect to each model variable for a Jacobian row.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

namespace Tessel {

// exp(exponent), the time course of both kinetic models; their Response takes any exponential
// with the same values.
struct Exponential {
  double operator()(double exponent) const { return std::exp(exponent); }
};

// Below this the exponential is exactly +0, as it is for -infinity: exp(-745.14) already is.
inline constexpr double Exponent_of_zero = -746.0;

// exp(exponent) bit for bit, but +0 without the exponential below Exponent_of_zero, where the
// vector exponential takes a slow path at ten times the cost of a point. The masks cost a little
// on every point, so it is meant for curves that reach Exponent_of_zero.
struct Vanishing_exponential {
  double operator()(double exponent) const {
    // Masks rather than selects: with a select of the result the compiler hands the exponential
    // the original exponent, since the lanes it would spare are not used.
    const std::uint64_t keep = -static_cast<std::uint64_t>(!(exponent < Exponent_of_zero));
    const double kept = std::bit_cast<double>(std::bit_cast<std::uint64_t>(exponent) & keep);
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(std::exp(kept)) & keep);
  }
};

// "Kd": R = Rmax x / (x + Kd) + Rkd at analyte concentration x. Variables Rmax, Kd, Rkd.
struct Affinity_model {
  static constexpr std::size_t Nb_variables = 3;

  double Rmax = 0.0;
  double Kd = 0.0;
  double Rkd = 0.0;

  // The response at concentration x.
  double Response(double x) const { return x / (x + Kd) * Rmax + Rkd; }

  // Writes dR/dRmax, dR/dKd, dR/dRkd at x into gradient and returns the response.
  double Gradient(double x, std::span<double, Nb_variables> gradient) const {
    const double sum = x + Kd;
    const double fraction = x / sum;
    gradient[0] = fraction;
    gradient[1] = -Rmax * fraction / sum;
    gradient[2] = 1.0;
    return Response(x);
  }
};

// Association at concentration C: R = Rini + Req (1 - exp(-kobs t)), with KD = Koff / Kon,
// Req = Rmax C / (KD + C) and kobs = Kon C + Koff. Variables Rmax, Kon, Koff, Rini.
struct Association_model {
  static constexpr std::size_t Nb_variables = 4;

  // The curve's constants, computed once for all its points.
  Association_model(double rmax, double kon, double koff, double rini, double concentration)
      : C(concentration),
        KD(koff / kon),
        Req(rmax * concentration / (KD + concentration)),
        Kobs(kon * concentration + koff),
        Plateau(rini + Req) {}

  // Declared in the order they are computed.
  double C;
  double KD;
  double Req;
  double Kobs;
  double Plateau;  // Rini + Req

  // The exponent of the response's exponential at time t.
  double Exponent(double t) const { return -Kobs * t; }

  // The response where the exponential of Exponent(t) is e.
  double Response_for(double e) const { return Plateau - Req * e; }

  // The response at time t.
  template <class Exp = Exponential>
  double Response(double t, Exp exp = {}) const {
    return Response_for(exp(Exponent(t)));
  }

  // Writes dR/dRmax, dR/dKon, dR/dKoff, dR/dRini at t into gradient and returns the response.
  double Gradient(double t, std::span<double, Nb_variables> gradient) const {
    const double e = std::exp(Exponent(t));
    const double rise = -std::expm1(Exponent(t));  // 1 - e without the cancellation near t = 0
    // dReq/dKon = Req KD / kobs and dReq/dKoff = -Req / kobs; d(kobs t)/dKon = C t, /dKoff = t.
    gradient[0] = C / (KD + C) * rise;  // Req per unit of Rmax
    gradient[1] = Req * KD / Kobs * rise + Req * C * t * e;
    gradient[2] = -Req / Kobs * rise + Req * t * e;
    gradient[3] = 1.0;
    return Response_for(e);
  }
};

// Dissociation anchored on the curve's first measured response y0, whatever its time:
// R = Rfinal + (y0 - Rfinal) exp(-Koff t). Variables Koff, Rfinal.
struct Dissociation_model {
  static constexpr std::size_t Nb_variables = 2;

  // The curve's constants, computed once for all its points.
  Dissociation_model(double koff, double rfinal, double y0)
      : Koff(koff), Rfinal(rfinal), Drop(y0 - rfinal) {}

  double Koff;
  double Rfinal;
  double Drop;  // y0 - Rfinal

  // The exponent of the response's exponential at time t.
  double Exponent(double t) const { return -Koff * t; }

  // The response where the exponential of Exponent(t) is e.
  double Response_for(double e) const { return e * Drop + Rfinal; }

  // The response at time t.
  template <class Exp = Exponential>
  double Response(double t, Exp exp = {}) const {
    return Response_for(exp(Exponent(t)));
  }

  // Writes dR/dKoff, dR/dRfinal at t into gradient and returns the response.
  double Gradient(double t, std::span<double, Nb_variables> gradient) const {
    const double e = std::exp(Exponent(t));
    gradient[0] = -t * e * Drop;
    gradient[1] = -std::expm1(Exponent(t));  // 1 - e
    return Response_for(e);
  }
};

}  // namespace Tessel
