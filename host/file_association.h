#pragma once

#include <QString>

namespace brainmark {

// Makes the player the handler of movie files the freedesktop way, under the user's own folders: its
// desktop entry (always rewritten, so it names this executable), a MIME type for *.qzv and *.orv and an
// icon (each only when missing), and the type's default application (only when it has none). Failures
// are ignored: the player plays either way.
class FileAssociation {
  public:
    static constexpr const char* kMimeType = "application/x-tandrel-vexel";
    static constexpr const char* kDesktopFile = "brainmark.desktop";

    // $XDG_DATA_HOME and $XDG_CONFIG_HOME, or their defaults under the home folder.
    static FileAssociation forUser();
    FileAssociation(QString dataHome, QString configHome)
        : dataHome_(std::move(dataHome)), configHome_(std::move(configHome)) {}

    // Writes what is missing and refreshes the desktop's caches when their tools are installed.
    void registerPlayer(const QString& executablePath) const;

    // The Exec value that runs the executable with one file: the path quoted as the desktop entry
    // format asks when it holds reserved characters, then "%f". Empty for a path that no Exec value can
    // hold (control characters).
    static QString execLine(const QString& executablePath);
    // mimeapps.list with the default application added, or unchanged when the type has one.
    static QString withDefaultHandler(const QString& mimeApps);

    QString desktopEntryPath() const;
    QString mimePackagePath() const;
    QString iconPath() const;
    QString mimeAppsPath() const;

  private:
    QString dataHome_;
    QString configHome_;
};

}  // namespace brainmark
