#include "host/file_association.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace brainmark {

namespace {

const QString kIconName = QStringLiteral("brainmark");

bool writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(contents);
    return file.commit();
}

bool exists(const QString& path) {
    return QFileInfo(path).size() > 0;
}

QString mimePackage() {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Brainmark movie</comment>\n"
               "    <icon name=\"%2\"/>\n"
               "    <glob pattern=\"*.qzv\"/>\n"
               "    <glob pattern=\"*.orv\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(QString::fromLatin1(FileAssociation::kMimeType), kIconName);
}

// Runs a cache tool when it is installed, without a shell and without waiting for it.
void refresh(const QString& tool, const QString& folder) {
    QString program = QStandardPaths::findExecutable(tool);
    if (!program.isEmpty()) QProcess::startDetached(program, {folder});
}

}  // namespace

FileAssociation FileAssociation::forUser() {
    QString home = QDir::homePath();
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are invalid by the base-directory rules and are ignored.
    if (data.isEmpty() || QDir::isRelativePath(data)) data = home + QStringLiteral("/.local/share");
    if (config.isEmpty() || QDir::isRelativePath(config)) config = home + QStringLiteral("/.config");
    return FileAssociation(data, config);
}

QString FileAssociation::desktopEntryPath() const {
    return dataHome_ + QStringLiteral("/applications/") + QString::fromLatin1(kDesktopFile);
}
QString FileAssociation::mimePackagePath() const {
    return dataHome_ + QStringLiteral("/mime/packages/brainmark.xml");
}
QString FileAssociation::iconPath() const {
    return dataHome_ + QStringLiteral("/icons/hicolor/scalable/apps/") + kIconName + QStringLiteral(".svg");
}
QString FileAssociation::mimeAppsPath() const {
    return configHome_ + QStringLiteral("/mimeapps.list");
}

QString FileAssociation::execLine(const QString& executablePath) {
    static const QString kReserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool quote = false;
    QString escaped;
    for (QChar c : executablePath) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return {};
        if (kReserved.contains(c)) quote = true;
        // Inside quotes these four take a backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') escaped += u'\\';
        escaped += c;
    }
    QString argument = quote ? u'"' + escaped + u'"' : executablePath;
    // Field codes start with "%", and the value is itself a string whose backslashes are escaped.
    argument.replace(u'%', QStringLiteral("%%"));
    argument.replace(u'\\', QStringLiteral("\\\\"));
    return argument + QStringLiteral(" %f");
}

QString FileAssociation::withDefaultHandler(const QString& mimeApps) {
    static const QString kSection = QStringLiteral("[Default Applications]");
    const QString type = QString::fromLatin1(kMimeType);
    const QString entry = type + u'=' + QString::fromLatin1(kDesktopFile);
    QStringList lines = mimeApps.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    qsizetype section = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            if (section >= 0) break;
            if (line == kSection) section = i;
            continue;
        }
        if (section >= 0) {
            qsizetype equals = line.indexOf(u'=');
            if (equals > 0 && line.left(equals).trimmed() == type &&
                !line.mid(equals + 1).trimmed().isEmpty()) {
                return mimeApps;
            }
        }
    }
    if (section < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines.append(QString());
        lines.append(kSection);
        lines.append(entry);
    } else {
        lines.insert(section + 1, entry);
    }
    return lines.join(u'\n') + u'\n';
}

void FileAssociation::registerPlayer(const QString& executablePath) const {
    QString exec = execLine(QFileInfo(executablePath).absoluteFilePath());
    if (exec.isEmpty()) return;
    QString entry = QStringLiteral(
                        "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Brainmark\n"
                        "GenericName=Movie Player\n"
                        "Comment=Play QZV movies\n"
                        "Exec=%1\n"
                        "Icon=%2\n"
                        "Terminal=false\n"
                        "MimeType=%3;\n"
                        "Categories=AudioVideo;Player;\n")
                        .arg(exec, kIconName, QString::fromLatin1(kMimeType));
    bool entryWritten = writeFile(desktopEntryPath(), entry.toUtf8());
    bool mimeWritten = false;
    if (!exists(mimePackagePath())) mimeWritten = writeFile(mimePackagePath(), mimePackage().toUtf8());
    if (!exists(iconPath())) {
        QFile icon(QStringLiteral(":/brainmark/brainmark.svg"));
        if (icon.open(QIODevice::ReadOnly)) writeFile(iconPath(), icon.readAll());
    }
    QFile apps(mimeAppsPath());
    QString current = apps.open(QIODevice::ReadOnly) ? QString::fromUtf8(apps.readAll()) : QString();
    apps.close();
    QString updated = withDefaultHandler(current);
    if (updated != current) writeFile(mimeAppsPath(), updated.toUtf8());
    if (mimeWritten) refresh(QStringLiteral("update-mime-database"), dataHome_ + QStringLiteral("/mime"));
    if (entryWritten)
        refresh(QStringLiteral("update-desktop-database"), dataHome_ + QStringLiteral("/applications"));
}

}  // namespace brainmark
