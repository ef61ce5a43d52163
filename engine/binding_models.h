// The four binding models at one point, written once: the response, and its partial derivatives
// with respect to each model variable for one row of a Jacobian. Every error loop and drawn curve uses these.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace Tessel {

// exp(exponent): the time course of both kinetic models.
inline double Decay(double exponent) { return std::exp(exponent); }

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
        Occupancy(concentration / (KD + concentration)),
        Req(rmax * concentration / (KD + concentration)),
        Kobs(kon * concentration + koff),
        Plateau(rini + Req) {}

  // Declared in the order they are computed.
  double C;
  double KD;
  double Occupancy;  // C / (KD + C): Req per unit of Rmax
  double Req;
  double Kobs;
  double Plateau;  // Rini + Req

  // The response at time t.
  double Response(double t) const { return Plateau - Req * Decay(-Kobs * t); }

  // Writes dR/dRmax, dR/dKon, dR/dKoff, dR/dRini at t into gradient and returns the response.
  double Gradient(double t, std::span<double, Nb_variables> gradient) const {
    const double e = Decay(-Kobs * t);
    const double rise = -std::expm1(-Kobs * t);  // 1 - e without the cancellation near t = 0
    // dReq/dKon = Req KD / kobs and dReq/dKoff = -Req / kobs; d(kobs t)/dKon = C t, /dKoff = t.
    gradient[0] = Occupancy * rise;
    gradient[1] = Req * KD / Kobs * rise + Req * C * t * e;
    gradient[2] = -Req / Kobs * rise + Req * t * e;
    gradient[3] = 1.0;
    return Plateau - Req * e;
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

  // The response at time t.
  double Response(double t) const { return Decay(-Koff * t) * Drop + Rfinal; }

  // Writes dR/dKoff, dR/dRfinal at t into gradient and returns the response.
  double Gradient(double t, std::span<double, Nb_variables> gradient) const {
    const double e = Decay(-Koff * t);
    gradient[0] = -t * e * Drop;
    gradient[1] = -std::expm1(-Koff * t);  // 1 - e
    return e * Drop + Rfinal;
  }
};

// "Kon et Koff" shares Kon and Koff between a block's association and dissociation curves;
// its variables are Rmax, Kon, Koff, Rini, Rfinal.
inline constexpr std::size_t Kon_Koff_variables = 5;

// One "Kon et Koff" row at association time t: the association's derivatives and 0 for Rfinal.
inline double Kon_Koff_association_gradient(const Association_model& model, double t,
                                            std::span<double, Kon_Koff_variables> gradient) {
  gradient[4] = 0.0;
  return model.Gradient(t, gradient.first<Association_model::Nb_variables>());
}

// One "Kon et Koff" row at dissociation time t: Koff and Rfinal, 0 for the other three.
inline double Kon_Koff_dissociation_gradient(const Dissociation_model& model, double t,
                                             std::span<double, Kon_Koff_variables> gradient) {
  double own[Dissociation_model::Nb_variables];
  const double response = model.Gradient(t, own);
  gradient[0] = 0.0;
  gradient[1] = 0.0;
  gradient[2] = own[0];
  gradient[3] = 0.0;
  gradient[4] = own[1];
  return response;
}

}  // namespace Tessel
