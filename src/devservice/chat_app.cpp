#include "devservice/chat_app.h"

namespace ovrana::devservice {

void add_chat_app_routes(Router&, ServiceState&) {}

}  // namespace ovrana::devservice
