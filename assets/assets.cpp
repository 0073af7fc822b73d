// Registers the resources of assets.qrc; the static library's rcc object is
// pulled into the program through this function.
#include <QtCore/qglobal.h>

static void RegisterAssets() { Q_INIT_RESOURCE(assets); }

namespace tvx {

void InitAssets() {
  static const bool done = (RegisterAssets(), true);
  (void)done;
}

}  // namespace tvx
