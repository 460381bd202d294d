// SPDX-License-Identifier: GPL-3.0-or-later
// Folders dropped on the main window: on a directory box they fill that box, elsewhere on the
// window the source box; a dropped file stands for the folder it is in.
#pragma once
#include <QString>

class QLineEdit;
class QMimeData;
class QWidget;

namespace quintaro {

// The folder a drag stands for, with the trailing separator as Browse... gives it. The first of its
// URLs that names an existing local file or directory decides: a directory stands for itself, a
// file for the directory it is in. Empty when there is no such URL.
QString DroppedFolder(const QMimeData& data);

// Makes the window and both directory boxes take such drags. A box that is disabled, as every
// entry box is during a batch, takes nothing, and a drop elsewhere on the window then takes nothing
// either. Other drags (plain text on a box) keep their usual handling.
void AcceptFolderDrops(QWidget* window, QLineEdit* source, QLineEdit* destination);

} // namespace quintaro
