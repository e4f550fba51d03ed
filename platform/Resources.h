#pragma once

#include <QString>

namespace davlo {

// The application's own resources: the setup script, the wrapper-launcher stand-in, the
// upscaler library and the logos. They lie in one folder beside the executable.
class Resources
{
public:
    explicit Resources(QString folder);
    virtual ~Resources() = default;

    const QString& folder() const { return m_folder; }
    // The setup script (resource "setup" of type "sh").
    QString setupScript() const;
    // The library copied into bottles.
    QString upscalerLibrary() const;
    // The wrapper's launcher stand-in, copied into bottles made here.
    QString launcherStandIn() const;
    // A file of the resources folder by its relative name; empty when it does not exist.
    QString path(const QString& relative) const;

    // The folder beside the running executable, or $DAVLO_RESOURCE_DIR when set.
    static QString defaultFolder();

private:
    QString m_folder;
};

} // namespace davlo
