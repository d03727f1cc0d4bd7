#include "server/report_route.h"

#include "core/report/report.h"
#include "core/util/errors.h"
#include "core/util/fs.h"

namespace orv::server {

void add_report_route(Routes& routes) {
  routes.post("/api/report", [](App& app, const Request&, const Json&) {
    std::filesystem::path path;
    try {
      path = make_report(app, app.loading.snapshot().to_json());
    } catch (const std::exception& e) {
      throw RouteError(500, std::string("Не получилось сохранить отчёт: ") + e.what());
    }
    if (app.show_file) app.show_file(path);  // its failures are ignored
    return JsonReply{Json{{"ok", true}, {"path", path_utf8(path)}}};
  });
}

}  // namespace orv::server
