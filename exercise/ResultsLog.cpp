// Placeholder until the safe rewrite lands: see ResultsLog.h for the contract.
#include "ResultsLog.h"

#include "Error.h"

#include <QDir>
#include <QStandardPaths>

ResultsLog::ResultsLog(const QString& folder) : folder_(folder) {}

QString ResultsLog::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Vantelis");
}

QString ResultsLog::path() const { return folder_ + QStringLiteral("/Résultats.txt"); }

void ResultsLog::append(const QString&) {
    throw Error(QStringLiteral("Ne peut créer le fichier %1").arg(path()));
}
