// The shipped "Gray" skin and the pictures shared by all skins, drawn in code
// so the build needs no binary art: a dark slate console with thin light-grey
// line icons, one cool cyan accent and red for recording.
#pragma once

#include <QImage>
#include <QString>

#include <filesystem>

namespace k3::skinmaker {

// Writes "Skins/SKIN_Gray/..." and the shared "Skins/*.bmp" pictures below
// `resourceDir`, creating folders. On failure answers false and says why.
bool writeGraySkin(const std::filesystem::path& resourceDir, QString* error);

// A picture button's picture (state 0 normal, 1 under the mouse, 2 pressed),
// `size` pixels square; null for an unknown name.
QImage buttonPicture(const QString& name, int state, int size);

} // namespace k3::skinmaker
