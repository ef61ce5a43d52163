// Redrawing the result chart and its residual chart keeps no memory of the drawings it replaced: the
// heap in use after ten drawings of a titration is that after one, give or take what the chart
// library keeps of a line series (a few hundred kilobytes at most). Its own program: it counts every
// heap allocation of the process.
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>

#include "run/fit_curves.h"
#include "tests/support/heap_use.h"
#include "ui/chart_service.h"
#include "ui/fit_chart.h"

namespace {

// Eight "Kon et Koff" sources of 1,800 association and 6,000 dissociation points, as the T200 titration.
Brenvale::Tot_data Titration() {
  Brenvale::Tot_data store;
  store.Locale_nombre = Brenvale::Point_locale();
  store.Type_test = 3;
  store.Nb_bloc_donnee = 8;
  store.Rep_Bloc_donnee.resize(8);
  for (int b = 0; b < 8; ++b) {
    const double c = 2.771e-8 * std::pow(2.0, b);
    Brenvale::list_donnee association;
    Brenvale::list_donnee dissociation;
    for (int i = 0; i < 1800; ++i) {
      association.Cli_Val_X.push_back(0.1 * i);
      association.Cli_Val_Y.push_back(100.0 * c / (1e-7 + c) * (1.0 - std::exp(-(2e3 * c + 2e-4) * 0.1 * i)) +
                                      0.3 * std::sin(i));
    }
    for (int i = 0; i < 6000; ++i) {
      dissociation.Cli_Val_X.push_back(0.1 * i);
      dissociation.Cli_Val_Y.push_back(association.Cli_Val_Y.back() * std::exp(-2e-4 * 0.1 * i) + 0.3 * std::cos(i));
    }
    association.Nb_value = 1800;
    dissociation.Nb_value = 6000;
    association.Cli_Val_Z = dissociation.Cli_Val_Z = {c};
    store.Rep_Bloc_donnee[b].Rep_donnee = {association, dissociation};
  }
  return store;
}

}  // namespace

class Chart_memory_test : public QObject {
  Q_OBJECT

 private slots:
  void redrawing_keeps_no_memory_of_the_drawings_replaced() {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    Brenvale::Chart fit(&page, QStringLiteral("fit"));
    Brenvale::Chart residuals(&page, QStringLiteral("residuals"));
    layout->addWidget(fit.Widget(), 3);
    layout->addWidget(residuals.Widget(), 1);
    page.resize(1200, 800);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const Brenvale::Tot_data store = Titration();
    const Brenvale::Fit_curves curves = Brenvale::Fitted_curves(store, {127.7, 1940.9, 1.98e-4, -0.3, -1.0});
    const Brenvale::Fit_curves measured = Brenvale::Measured_curves(store, 3);
    const auto draw = [&](int times) {
      const Tessel::Testing::Heap_use use;
      for (int i = 0; i < times; ++i) {
        Brenvale::Draw_fit_charts(fit, residuals, i % 2 == 0 ? curves : measured);
        QApplication::processEvents();
      }
      return use.Peak_bytes();
    };
    draw(2);  // the chart library's first allocations, kept for the next drawings
    const std::size_t two = draw(2);
    const std::size_t twelve = draw(12);
    const double kept_per_drawing = (static_cast<double>(twelve) - static_cast<double>(two)) / 10.0;
    QVERIFY2(kept_per_drawing < 200e3, qPrintable(QString::number(kept_per_drawing / 1e3) + " kB per drawing"));
  }
};

QTEST_MAIN(Chart_memory_test)
#include "chart_memory_test.moc"
