#include "resources/resources.h"

#include <QtCore/qglobal.h>

// Resource registration has to be called from the global namespace.
static void initQuarvelResources() {
  Q_INIT_RESOURCE(quarvel);
}

namespace quarvel::resources {

void Init() {
  initQuarvelResources();
}

}  // namespace quarvel::resources
