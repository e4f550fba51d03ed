/*
 * Keeps a table of game ids and their road stages, with at most one question waiting for a page. A
 * press enters through begin, setStage moves the road on and end takes it out, and roadsChanged
 * goes out only when the table really changed. The models and the page are held weakly, so callers
 * of model, store and page must check for null.
 */
#include "steam/views/PlayRoads.h"

#include "bottles/BottleStore.h"
#include "steam/InstallerModel.h"
#include "steam/views/PlayFlow.h"

#include <utility>

namespace davlo {

PlayRoads::PlayRoads(InstallerModel& model, BottleStore& store) : m_model(&model), m_store(&store)
{
    // The session a notice spoke of ends with Steam.
    connect(&model, &InstallerModel::isSteamRunningChanged, this, [this] {
        // A change that means Steam has started leaves the notice alone.
        if (m_model && !m_model->isSteamRunning())
            setGameModeNotice(QString());
    });
}

void PlayRoads::setGameModeNotice(const QString& notice)
{
    if (m_gameModeNotice == notice)
        return;
    m_gameModeNotice = notice;
    emit gameModeNoticeChanged();
}

InstallerModel* PlayRoads::model() const
{
    return m_model;
}

BottleStore* PlayRoads::store() const
{
    return m_store;
}

void PlayRoads::setPage(PlayFlow* page)
{
    m_page = page;
}

PlayFlow* PlayRoads::page() const
{
    return m_page;
}

bool PlayRoads::begin(const QString& id)
{
    // A road in any stage counts, so a press while the question is still open is refused too.
    if (m_roads.contains(id))
        return false;
    m_roads.insert(id, Stage::deciding);
    emit roadsChanged();
    return true;
}

void PlayRoads::setStage(const QString& id, Stage stage)
{
    const auto it = m_roads.constFind(id);
    if (it != m_roads.constEnd() && it.value() == stage)
        return;
    m_roads.insert(id, stage);
    emit roadsChanged();
}

void PlayRoads::end(const QString& id)
{
    if (m_question && m_question->game.id == id)
        m_question.reset();
    if (m_roads.remove(id))
        emit roadsChanged();
}

QSet<QString> PlayRoads::busyIDs() const
{
    QSet<QString> ids;
    // With one game deciding, one asking and one applying, the result holds the first and the
    // last.
    for (auto it = m_roads.cbegin(); it != m_roads.cend(); ++it)
        if (it.value() != Stage::asking)
            ids.insert(it.key());
    return ids;
}

void PlayRoads::keepQuestion(const Question& question)
{
    // One question at a time, as one prompt: the later press wins.
    if (m_question && m_question->game.id != question.game.id)
        end(m_question->game.id);
    m_question = question;
    setStage(question.game.id, Stage::asking);
}

std::optional<PlayRoads::Question> PlayRoads::takeQuestion()
{
    // Empties the slot, so a second call gives nullopt. The road itself stays at asking until the
    // caller moves or ends it.
    return std::exchange(m_question, std::nullopt);
}

} // namespace davlo
