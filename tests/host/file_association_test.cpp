// The desktop entry, MIME type, icon and default handler the player writes for itself.

#include "host/file_association.h"

#include <QFile>

#include "tests/host/desktop_fixture.h"

namespace brainmark {
namespace {

using FileAssociationTest = TempFolderTest;

TEST(FileAssociation, ExecLinesQuoteAndEscapeAsDesktopEntriesAsk) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/brainmark", "/usr/bin/brainmark %f"},
        {"/opt/my player/brainmark", "\"/opt/my player/brainmark\" %f"},
        // Inside quotes " ` $ \ take a backslash, and the string value doubles every backslash.
        {"/opt/a\"b/brainmark", "\"/opt/a\\\\\"b/brainmark\" %f"},
        {"/opt/$HOME/brainmark", "\"/opt/\\\\$HOME/brainmark\" %f"},
        {"/opt/a\\b/brainmark", "\"/opt/a\\\\\\\\b/brainmark\" %f"},
        // A percent sign is a field code unless doubled.
        {"/opt/100%/brainmark", "/opt/100%%/brainmark %f"},
        {"/opt/a\nb/brainmark", ""},
    };
    for (auto [path, expected] : cases) {
        EXPECT_EQ(FileAssociation::execLine(QString::fromUtf8(path)).toStdString(), expected) << path;
    }
}

TEST(FileAssociation, ExecProgramsReadBackWhatExecLinesWrite) {
    for (const char* path : {"/usr/bin/brainmark", "/opt/my player/brainmark", "/opt/a\"b/brainmark",
                             "/opt/$HOME/brainmark", "/opt/a\\b/brainmark", "/opt/100%/brainmark"}) {
        QString program = QString::fromUtf8(path);
        EXPECT_EQ(FileAssociation::execProgram(FileAssociation::execLine(program)).toStdString(), path);
    }
    const std::pair<const char*, const char*> cases[] = {
        {"brainmark %f", "brainmark"},
        {"brainmark", "brainmark"},
        // String escapes come off before the quoting: \s is a space, \t a tab between arguments.
        {"\"/opt/my\\sbin/brainmark\" %f", "/opt/my bin/brainmark"},
        {"/usr/bin/brainmark\\t%f", "/usr/bin/brainmark"},
        {"\"/opt/unterminated %f", ""},
        {"", ""},
    };
    for (auto [exec, program] : cases) {
        EXPECT_EQ(FileAssociation::execProgram(QString::fromUtf8(exec)).toStdString(), program) << exec;
    }
}

TEST(FileAssociation, DefaultHandlerIsAddedOnlyWhenTheTypeHasNone) {
    const std::string entry = std::string(FileAssociation::kMimeType) + "=brainmark.desktop";
    const std::string other = std::string(FileAssociation::kMimeType) + "=other.desktop";
    const std::pair<std::string, std::string> cases[] = {
        {"", "[Default Applications]\n" + entry + "\n"},
        {"[Added Associations]\ntext/plain=x.desktop\n",
         "[Added Associations]\ntext/plain=x.desktop\n\n[Default Applications]\n" + entry + "\n"},
        {"[Default Applications]\ntext/plain=x.desktop\n[Other]\n",
         "[Default Applications]\n" + entry + "\ntext/plain=x.desktop\n[Other]\n"},
        {"[Default Applications]\n" + other + "\n", "[Default Applications]\n" + other + "\n"},
        // The same type under another section is no default.
        {"[Added Associations]\n" + other + "\n",
         "[Added Associations]\n" + other + "\n\n[Default Applications]\n" + entry + "\n"},
    };
    for (const auto& [before, after] : cases) {
        EXPECT_EQ(FileAssociation::withDefaultHandler(QString::fromStdString(before)).toStdString(), after)
            << before;
    }
}

TEST_F(FileAssociationTest, WritesEntryTypeIconAndHandlerOnce) {
    FileAssociation association(QString::fromStdString((dir_ / "data").string()),
                                QString::fromStdString((dir_ / "config").string()));
    association.registerPlayer(QStringLiteral("/opt/brainmark/bin/brainmark"));
    std::string entry = readText(dir_ / "data/applications/brainmark.desktop");
    EXPECT_NE(entry.find("\nExec=/opt/brainmark/bin/brainmark %f\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find(std::string("\nMimeType=") + FileAssociation::kMimeType + ";\n"), std::string::npos);
    std::string mime = readText(dir_ / "data/mime/packages/brainmark.xml");
    EXPECT_NE(mime.find("<glob pattern=\"*.qzv\"/>"), std::string::npos);
    EXPECT_NE(mime.find("<glob pattern=\"*.orv\"/>"), std::string::npos);
    EXPECT_NE(mime.find(std::string("type=\"") + FileAssociation::kMimeType + "\""), std::string::npos);
    EXPECT_NE(readText(dir_ / "data/icons/hicolor/scalable/apps/brainmark.svg").find("<svg"),
              std::string::npos);
    EXPECT_EQ(readText(dir_ / "config/mimeapps.list"),
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=brainmark.desktop\n");

    // A second run from elsewhere: the entry follows the executable, the rest stays as the user has it.
    writeText("data/mime/packages/brainmark.xml", "edited");
    writeText("config/mimeapps.list",
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=other.desktop\n");
    association.registerPlayer(QStringLiteral("/usr/local/bin/brainmark"));
    EXPECT_NE(
        readText(dir_ / "data/applications/brainmark.desktop").find("\nExec=/usr/local/bin/brainmark %f\n"),
        std::string::npos);
    EXPECT_EQ(readText(dir_ / "data/mime/packages/brainmark.xml"), "edited");
    EXPECT_EQ(readText(dir_ / "config/mimeapps.list"),
              "[Default Applications]\n" + std::string(FileAssociation::kMimeType) + "=other.desktop\n");
}

TEST_F(FileAssociationTest, UnwritableFoldersAreIgnored) {
    writeText("data", "a file where a folder should be");
    FileAssociation association(QString::fromStdString((dir_ / "data").string()),
                                QString::fromStdString((dir_ / "config").string()));
    association.registerPlayer(QStringLiteral("/usr/bin/brainmark"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "data"));
}

TEST_F(FileAssociationTest, AnInstalledEntryServesOnlyWhenItIsTheOneTheDesktopFindsAndItRunsThisProgram) {
    QFile installedEntry(QStringLiteral(":/brainmark/brainmark.desktop"));
    ASSERT_TRUE(installedEntry.open(QIODevice::ReadOnly));
    const std::string entry = installedEntry.readAll().toStdString();
    auto withExec = [&](const std::string& exec) {
        size_t at = entry.find("\nExec=") + 6;
        return entry.substr(0, at) + exec + entry.substr(entry.find('\n', at));
    };
    struct Case {
        const char* what;
        std::string entry;  // in usr/share; empty for none
        bool mimeInstalled = true;
        bool userEntry = false;
        bool listed = true;     // usr/share is one of the data folders
        bool shadowed = false;  // a data folder before it holds another entry
        const char* executable = "usr/bin/brainmark";
        bool serves = true;
    };
    const fs::path root = dir_;
    const Case cases[] = {
        {"the installed entry, run from its prefix", entry},
        {"a symbolic link to the installed program", entry, true, false, true, false, "link/brainmark"},
        {"an absolute Exec", withExec((root / "usr/bin/brainmark").string() + " %f")},
        {"a build elsewhere", entry, true, false, true, false, "build/brainmark", false},
        {"an absolute Exec naming a build elsewhere", withExec((root / "build/brainmark").string() + " %f"),
         true, false, true, false, "usr/bin/brainmark", false},
        {"a relative Exec", withExec("bin/brainmark %f"), true, false, true, false, "usr/bin/brainmark",
         false},
        {"no Exec", "[Desktop Entry]\nType=Application\n", true, false, true, false, "usr/bin/brainmark",
         false},
        {"no installed entry", "", true, false, true, false, "usr/bin/brainmark", false},
        {"no installed MIME type", entry, false, false, true, false, "usr/bin/brainmark", false},
        {"the user's own entry first", entry, true, true, true, false, "usr/bin/brainmark", false},
        {"a prefix the desktop does not search", entry, true, false, false, false, "usr/bin/brainmark",
         false},
        {"another entry in an earlier folder", entry, true, false, true, true, "usr/bin/brainmark", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(root / "usr");
        fs::remove_all(root / "home");
        fs::remove_all(root / "early");
        writeText("usr/bin/brainmark", "program");
        writeText("build/brainmark", "program");
        fs::create_directories(root / "link");
        if (!fs::exists(root / "link/brainmark"))
            fs::create_symlink(root / "usr/bin/brainmark", root / "link/brainmark");
        if (!c.entry.empty()) writeText("usr/share/applications/brainmark.desktop", c.entry);
        if (c.mimeInstalled) writeText("usr/share/mime/packages/brainmark.xml", "<mime-info/>");
        if (c.userEntry) writeText("home/applications/brainmark.desktop", entry);
        QStringList dataDirs;
        if (c.shadowed) {
            writeText("early/applications/brainmark.desktop", withExec("/elsewhere/brainmark %f"));
            writeText("early/mime/packages/brainmark.xml", "<mime-info/>");
            dataDirs.append(QString::fromStdString((root / "early").string()));
        }
        if (c.listed) dataDirs.append(QString::fromStdString((root / "usr/share").string()));
        dataDirs.append(QString::fromStdString((root / "missing").string()));
        FileAssociation association(QString::fromStdString((root / "home").string()),
                                    QString::fromStdString((root / "config").string()), dataDirs);
        EXPECT_EQ(association.installedEntryServes(QString::fromStdString((root / c.executable).string())),
                  c.serves)
            << c.what;
    }
}

}  // namespace
}  // namespace brainmark
