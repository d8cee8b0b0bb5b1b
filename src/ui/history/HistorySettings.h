// What the history window remembers across runs, in the user's settings of the program
// (QSettings, organisation and application "Vellacor"): the target level, the delivery
// specification chosen, the window's own size and place, and the View menu's choices. UI thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

namespace history::settings {

// LUFS; -23 (EBU R 128) when none is stored or the stored one is not a level.
double loadTarget();
void saveTarget(double lufs);

// The id of the delivery specification chosen (UTF-8); empty when none is stored or none was
// chosen.
std::string loadSpecification();
void saveSpecification(const std::string& id);

// QWidget::saveGeometry's bytes; empty when none are stored.
QByteArray loadGeometry();
void saveGeometry(const QByteArray& geometry);

// One of the View menu's choices by its name (an action's object name); false when none is
// stored.
bool loadViewChoice(const QString& name);
void saveViewChoice(const QString& name, bool chosen);

}  // namespace history::settings
