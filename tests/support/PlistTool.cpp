/*
 * Converts property lists to XML by running the external plistutil twice, with a binary file in a
 * temporary directory between the runs, and builds the paths of fixtures in the source tree.
 */
#include "tests/support/PlistTool.h"

#include "tests/support/TempHome.h"

#include <QProcess>
#include <QTemporaryDir>

namespace davlo::test {
namespace {

bool runPlistutil(const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("plistutil"), arguments);
    // A program that cannot start also fails waitForFinished; the exit code means something only
    // after a normal exit, hence the order.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return false;
    if (output)
        *output = tool.readAllStandardOutput();
    return true;
}

} // namespace

QByteArray plistutilXml(const QString& path)
{
    // plistutil copies a file that is already in the asked-for format: going through binary
    // makes it render every file itself.
    QTemporaryDir dir;
    const QString binary = dir.filePath(QStringLiteral("converted.plist"));
    QByteArray xml;
    // The order matters: the second run reads the file the first one wrote, and any failure skips
    // what follows.
    if (!dir.isValid() ||
        !runPlistutil({QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("bin"),
                       QStringLiteral("-o"), binary}) ||
        !runPlistutil({QStringLiteral("-i"), binary, QStringLiteral("-f"), QStringLiteral("xml"),
                       QStringLiteral("-o"), QStringLiteral("-")},
                      &xml))
        return {};
    return xml;
}

QString plistFixture(const QString& name)
{
    return sourceDir() + QStringLiteral("/tests/platform/fixtures/plist/") + name;
}

} // namespace davlo::test
