#pragma once

#include <QString>
#include <QStringList>

namespace brainmark {

// Makes the player the handler of movie files the freedesktop way, under the user's own folders: its
// desktop entry (always rewritten, so it names this executable), a MIME type for *.qzv and *.orv and an
// icon (each only when missing), and the type's default application (only when it has none). Failures
// are ignored: the player plays either way. The entry and the type are data/brainmark.desktop and
// data/brainmark.xml, the files an install puts under its prefix, so both say the same.
class FileAssociation {
  public:
    static constexpr const char* kMimeType = "application/x-tandrel-vexel";
    static constexpr const char* kDesktopFile = "brainmark.desktop";

    // $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_DATA_DIRS, or their defaults.
    static FileAssociation forUser();
    FileAssociation(QString dataHome, QString configHome, QStringList dataDirs = {})
        : dataHome_(std::move(dataHome)),
          configHome_(std::move(configHome)),
          dataDirs_(std::move(dataDirs)) {}

    // Whether an installed entry already makes this executable the handler, so that a per-user one
    // would add nothing: the user has no entry of their own, the first of the data folders holding one
    // holds the MIME type too, and its Exec runs this executable (an absolute path, or a bare name that
    // is PREFIX/bin/NAME for the data folder PREFIX/share).
    bool installedEntryServes(const QString& executablePath) const;

    // Writes what is missing and refreshes the desktop's caches when their tools are installed.
    void registerPlayer(const QString& executablePath) const;

    // The Exec value that runs the executable with one file: the path quoted as the desktop entry
    // format asks when it holds reserved characters, then "%f". Empty for a path that no Exec value can
    // hold (control characters).
    static QString execLine(const QString& executablePath);
    // The program an Exec value runs, as written (a path or a bare name); empty when there is none.
    static QString execProgram(const QString& execValue);
    // mimeapps.list with the default application added, or unchanged when the type has one.
    static QString withDefaultHandler(const QString& mimeApps);

    QString desktopEntryPath() const;
    QString mimePackagePath() const;
    QString iconPath() const;
    QString mimeAppsPath() const;

  private:
    QString dataHome_;
    QString configHome_;
    QStringList dataDirs_;
};

}  // namespace brainmark
