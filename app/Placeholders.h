#pragma once

#include "bottles/Bottle.h"
#include "platform/Services.h"
#include "steam/views/PlayFlow.h"

#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

namespace davlo {

class BottleStore;
class InstallerModel;

// Plain stand-ins for the views that other parts of the window bring; the main window makes
// each through one of these functions, so putting the real view in is a one-line change.

// The games page; `play` sets up its play flow.
QWidget* makeGamesPage(InstallerModel& model, BottleStore& store, const Services& services,
                       std::function<void()> openManagement, const PlayFlow::Options& play, QWidget* parent);
// One bottle's page.
QWidget* makeBottlePage(BottleStore& store, const Bottle& bottle, const Services& services,
                        std::function<void()> onDeleted, QWidget* parent);

// The window's three sheets, window-modal, not yet opened; each deletes itself when closed.
QDialog* makeNewBottleSheet(BottleStore& store, std::function<void(const Bottle&)> onCreated,
                            QWidget* parent);
QDialog* makeOptimizeSheet(BottleStore& store, QWidget* parent);
QDialog* makeInstallSheet(BottleStore& store, const std::optional<QString>& bottleID,
                          const std::optional<QString>& file, QWidget* parent);

} // namespace davlo
