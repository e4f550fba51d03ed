#pragma once

#include "steam/views/GameImageLoader.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace davlo::test {

// A real PNG of the system's icon theme (adwaita-icon-theme), the image every fake answer uses.
inline QString themeIconFile()
{
    return QStringLiteral("/usr/share/icons/Adwaita/48x48/legacy/applications-games.png");
}

inline QImage themeIcon()
{
    return QImage(themeIconFile());
}

// Card images by address path ("/steam/apps/10/header.jpg"): each request is recorded and
// waits until the test answers it (or is answered on the next event-loop turn from `answers`).
class FakeGameImageLoader final : public GameImageLoader
{
public:
    std::optional<QImage> cachedImage(const QUrl& url) const override
    {
        if (const auto it = cached.constFind(url.path()); it != cached.constEnd())
            return it.value();
        return std::nullopt;
    }

    void load(const QUrl& url, QObject* context, Done done) override
    {
        requests << url.path();
        urls << url;
        m_pending.append({url.path(), QPointer<QObject>(context), std::move(done)});
        // Later, as the real loader answers.
        if (answers.contains(url.path()))
            QMetaObject::invokeMethod(
                context, [this, path = url.path()] { answer(path, answers.value(path)); },
                Qt::QueuedConnection);
    }

    // Delivers the image (or a failure) to every waiting request of the path.
    void answer(const QString& path, const std::optional<QImage>& image)
    {
        QList<Pending> due;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            if (it->path == path) {
                due << *it;
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        for (const Pending& p : due)
            if (p.context)
                p.done(image);
    }

    int pendingCount() const { return int(m_pending.size()); }

    QStringList requests;
    QList<QUrl> urls;
    // Answered as soon as they are asked for.
    QHash<QString, std::optional<QImage>> answers;
    // Shown without asking.
    QHash<QString, QImage> cached;

private:
    struct Pending
    {
        QString path;
        QPointer<QObject> context;
        Done done;
    };
    QList<Pending> m_pending;
};

} // namespace davlo::test
