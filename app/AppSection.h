#pragma once

#include <QString>
#include <optional>

namespace davlo {

// The main window's selection: a bottle's page (by the bottle's identity, its bundle path),
// the games page or the Home page.
struct AppSection
{
    enum class Kind { bottle, games, management };

    Kind kind = Kind::management;
    // Only for `bottle`.
    QString bottleID;

    static AppSection bottle(const QString& id) { return {Kind::bottle, id}; }
    static AppSection games() { return {Kind::games, {}}; }
    static AppSection management() { return {Kind::management, {}}; }

    friend bool operator==(const AppSection&, const AppSection&) = default;
};

// None shows like `games`.
using Selection = std::optional<AppSection>;

} // namespace davlo
