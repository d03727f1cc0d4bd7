#include "server/auto_routes.h"

#include "core/autoscan/auto_scan.h"
#include "core/util/errors.h"
#include "core/util/tasks.h"

namespace orv::server {

void add_auto_routes(Routes& routes) {
  routes.post("/api/auto_now", [](App& app, const Request&, const Json&) {
    if (!claim_auto_run(app, true))
      throw RouteError(409, "Сейчас уже идёт поиск или проверка. Подожди, пока закончится.");
    // The run does not require the auto-scan to be on.
    if (!app.tasks.start("auto-scan", [&app] { auto_run(app); })) {
      app.auto_state.update([](AutoRun& a) { a.running = false; });
      throw RouteError(503, "Программа закрывается");
    }
    return JsonReply{Json{{"ok", true}}};
  });
}

}  // namespace orv::server
