#pragma once

#include <QString>

namespace davlo {

// The main window's selection: one bottle's page (by the bottle's identity, its bundle path),
// the games page, or Home ("management").
struct AppSection
{
    enum class Kind { bottle, games, management };

    Kind kind = Kind::management;
    QString bottleID;

    static AppSection bottle(const QString& id) { return {Kind::bottle, id}; }
    static AppSection games() { return {Kind::games, {}}; }
    static AppSection management() { return {Kind::management, {}}; }

    bool isBottle() const { return kind == Kind::bottle; }
    friend bool operator==(const AppSection& a, const AppSection& b)
    {
        return a.kind == b.kind && (a.kind != Kind::bottle || a.bottleID == b.bottleID);
    }
};

} // namespace davlo
