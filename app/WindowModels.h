#pragma once

#include "platform/Services.h"
#include "steam/InstallerModel.h"

#include <memory>

namespace davlo {

class BottleStore;
class GameModeBooster;
class PlayRoads;

// The models of one main window: made with it and kept until it goes, and handed to every
// content it builds. A content made anew (a text-size change) finds the work in flight where it
// was: queued and running script tasks, play roads, bottle operations and their bookkeeping.
class WindowModels
{
public:
    // `booster`: the one that ends the setup model's game sessions; null for the shared one.
    WindowModels(const Services& services, const InstallerModel::Timing& timing, GameModeBooster* booster);
    ~WindowModels();
    WindowModels(const WindowModels&) = delete;
    WindowModels& operator=(const WindowModels&) = delete;

    BottleStore& store() const { return *m_store; }
    InstallerModel& model() const { return *m_model; }
    const std::shared_ptr<PlayRoads>& roads() const { return m_roads; }

    // What a content made anew reads again: the bottle list, and Steam's installation once
    // the running task and every waiting request are done.
    void readAgain();

private:
    std::unique_ptr<BottleStore> m_store;
    std::unique_ptr<InstallerModel> m_model;
    std::shared_ptr<PlayRoads> m_roads;
};

} // namespace davlo
