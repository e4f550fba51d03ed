#include "platform/Services.h"

namespace davlo {

Services makeSystemServices()
{
    Services s;
    s.paths = std::make_shared<Paths>(Paths::systemHome());
    s.resources = std::make_shared<Resources>(Resources::defaultFolder());
    s.defaults = std::make_shared<UserDefaults>(UserDefaults::defaultFile());
    s.workspace = std::make_shared<Workspace>();
    s.systemTools = std::make_shared<SystemTools>();
    return s;
}

} // namespace davlo
