#include "report/resources.h"

#include <QtGlobal>

// Resources of a static library are registered by hand, outside any namespace.
static void initReportResources() {
  Q_INIT_RESOURCE(report);
}

namespace quarvel::report {

void InitResources() {
  static const bool done = [] {
    initReportResources();
    return true;
  }();
  (void)done;
}

}  // namespace quarvel::report
