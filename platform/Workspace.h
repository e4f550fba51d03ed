#pragma once

#include <QObject>
#include <QString>

namespace davlo {

// The desktop around the application: opening and revealing files, the trash, and the
// notice that the application became active. The shell forwards the activation notice.
class Workspace : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~Workspace() override = default;

signals:
    // The application came to the front.
    void applicationBecameActive();
};

} // namespace davlo
