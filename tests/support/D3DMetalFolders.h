#pragma once

#include <QString>

namespace davlo::test {

// D3DMetal folders as the renderer folder and the D3DMetal 4 store hold them, told apart by
// the version their framework's Info.plist gives.

// A D3DMetal folder (external/D3DMetal.framework/...) whose framework says `version`.
void makeD3DMetalFolder(const QString& folder, const QString& version);
// The version the folder's framework says; "?" when it says none.
QString d3dmetalVersionIn(const QString& folder);
// "name=version ..." for every entry of the folder, hidden ones included, sorted by name.
QString d3dmetalFolderState(const QString& folder);
// Makes the entries of such a state text in the folder.
void makeD3DMetalFolderState(const QString& folder, const QString& state);

} // namespace davlo::test
