// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the main button's batch and the progress display, driven as a user drives them: the
// entries, the questions, the status messages as the window gets them, the files written, and
// About and Quit in the middle of a batch.
#include "app/WindowBatch.h"
#include "formats/BmpFile.h"
#include "formats/Jpeg.h"
#include "platform/Files.h"
#include "platform/Memory.h"
#include "platform/qt/QtServices.h"
#include "resample/ImageFile.h"
#include "resample/Lanczos3.h"
#include "resample/Status.h"
#include "tests/GuiTestUtil.h"
#include "toolz/Toolz.h"
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quintaro {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TTempDir;
using test::TWindowTest;
using test::Utf8;

// The nine entry controls a batch locks, in the order it treats them.
std::vector<QWidget*> EntryControls(const TfrmMain& w) {
  return {w.txtSourceDirectory,
          w.btnSourceDirectoryBrowse,
          w.txtDestinationDirectory,
          w.btnDestinationDirectoryBrowse,
          w.txtSize,
          w.txtQuality,
          w.btnResample,
          w.cbReadBMP,
          w.cbWriteBMP};
}

// What the window showed around one status message: before it was handled (counters, controls,
// cursor) and after (labels).
struct TStatusSeen {
  std::int32_t Index = 0, Count = 0;
  std::intptr_t Percent = 0, Stage = 0;
  bool AnyEntryEnabled = false, MenuEnabled = false, Busy = false, Visible = false;
  std::vector<std::string> Written; // destination files present when the message came
  std::string Action, Status;
};

// Sees every status message the window gets, hands it on to the window and notes what it showed.
class TStatusRecorder final : public QObject {
public:
  TStatusRecorder(TfrmMain& window, fs::path destination)
      : FWindow(window), FDestination(std::move(destination)) {
    window.installEventFilter(this);
  }
  ~TStatusRecorder() override {
    if (FAlive)
      FAlive->removeEventFilter(this);
  }

  std::vector<TStatusSeen> Seen;
  std::function<void(const TStatusSeen&)> OnMessage;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &FWindow || event->type() != TQtMessageEvent::EventType())
      return false;
    const TMessage& message = static_cast<TQtMessageEvent*>(event)->Message;
    TStatusSeen s;
    // A photo of the window's batch says which one it is.
    if (const auto* status = dynamic_cast<const TBatchStatusEvent*>(event)) {
      s.Index = static_cast<std::int32_t>(status->File + 1);
      s.Count = static_cast<std::int32_t>(status->Count);
    } else {
      s.Index = ImageIndex;
      s.Count = ImageCount;
    }
    s.Percent = message.WParam;
    s.Stage = message.LParam;
    const auto entries = EntryControls(FWindow);
    s.AnyEntryEnabled =
        std::any_of(entries.begin(), entries.end(), [](QWidget* c) { return c->isEnabled(); });
    s.MenuEnabled = FWindow.mnuMain->isEnabled() && FWindow.mnuMainFileQuit->isEnabled() &&
                    FWindow.mnuMainHelpAbout->isEnabled();
    s.Busy =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    s.Visible = FWindow.isVisible();
    for (const auto& entry : fs::directory_iterator(FDestination))
      s.Written.push_back(entry.path().filename().string());
    std::sort(s.Written.begin(), s.Written.end());
    const std::size_t i = Seen.size();
    Seen.push_back(s);
    static_cast<QObject&>(FWindow).event(event); // the window's own handling
    Seen[i].Action = Utf8(FWindow.lblAction->text());
    Seen[i].Status = Utf8(FWindow.lblStatus->text());
    if (OnMessage)
      OnMessage(Seen[i]);
    return true;
  }

private:
  TfrmMain& FWindow;
  QPointer<TfrmMain> FAlive{&FWindow}; // a test may destroy the window first
  fs::path FDestination;
};

class WindowBatch : public TWindowTest {
protected:
  // Photos of different sizes, written in an order that is not the sorted one.
  void MakePhotos(const std::vector<std::string>& names) {
    int seed = 1;
    for (const std::string& name : names) {
      const TBitmap picture = test::MakePicture(30 + 7 * seed, 40 - 3 * seed, seed);
      if (ToUtf8(UpperText(test::U16(fs::path(name).extension().string()))) == ".BMP")
        test::SaveBMPFile(Source / name, picture);
      else
        test::SaveJPEGFile(Source / name, picture, 90);
      ++seed;
    }
  }
  // What ResampleImageFile writes for each source, by destination name.
  std::map<std::string, std::vector<std::uint8_t>>
  Expected(const std::vector<std::string>& names, const char* extension, int size, int quality) {
    TTempDir expected;
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const std::string& name : names) {
      const std::string target = fs::path(name).replace_extension(extension).string();
      EXPECT_TRUE(ResampleImageFile(0, test::U16(Source / name), test::U16(expected / target), size,
                                    static_cast<std::uint8_t>(quality)));
      files[target] = ReadFileBytes(expected / target);
    }
    return files;
  }
  std::map<std::string, std::vector<std::uint8_t>> Written() {
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(Destination.Path()))
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    return files;
  }
  // One photo at a time unless a test asks for more, so that every status message of every photo
  // is seen in order.
  TfrmMain& Fill(const std::string& size = "24", const std::string& quality = "75",
                 std::size_t jobs = 1) {
    TfrmMain& w = Window ? *Window : OpenWindow();
    w.BatchJobs = jobs;
    w.txtSourceDirectory->setText(QString::fromStdString(Source.Path().string()));
    w.txtDestinationDirectory->setText(QString::fromStdString(Destination.Path().string() + "/"));
    w.txtSize->setText(QString::fromStdString(size));
    w.txtQuality->setText(QString::fromStdString(quality));
    return w;
  }
  void ExpectIdle(TfrmMain& w) {
    const auto entries = EntryControls(w);
    for (std::size_t i = 0; i < entries.size(); ++i)
      EXPECT_TRUE(entries[i]->isEnabled()) << i;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ImageIndex, 0);
    EXPECT_EQ(ImageCount, 0);
    EXPECT_EQ(w.ImageProgress->Tag, 0);
    EXPECT_EQ(w.lblAction->text(), QString());
    EXPECT_EQ(w.lblStatus->text(), QString());
  }

  TTempDir Source, Destination;
};

// p0.jpg, p1.jpg...: names that sort as they are numbered below 10.
std::vector<std::string> NumberedNames(int count) {
  std::vector<std::string> names;
  for (int k = 0; k < count; ++k) {
    std::string name = "p";
    name += std::to_string(k);
    name += ".jpg";
    names.push_back(std::move(name));
  }
  return names;
}

const std::regex DoneEnglish(R"(Done! It took an average of \d+\.\d\d seconds per image\.)");

TEST_F(WindowBatch, ConvertsTheSortedFilesAndShowsEachStage) {
  const struct {
    bool ReadBMP, WriteBMP;
    std::vector<std::string> Sources, Others;
    const char* Extension;
  } cases[] = {
      {false, false, {"c.jpg", "a.jpeg", "b.JPG", "d.Jfif"}, {"e.bmp", "f.gif"}, ".JPG"},
      {false, true, {"c.jpg", "a.jpg", "b.JPG"}, {}, ".BMP"},
      {true, false, {"b.bmp", "c.BMP", "a.Bmp"}, {"d.jpg"}, ".JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Extension + std::string(c.ReadBMP ? " from BMP" : " from JPEG"));
    for (const auto& dir : {Source.Path(), Destination.Path()})
      for (const auto& entry : fs::directory_iterator(dir))
        fs::remove(entry.path());
    MakePhotos(c.Sources);
    MakePhotos(c.Others);
    const auto expected = Expected(c.Sources, c.Extension, 24, 75);
    TfrmMain& w = Fill("24", "75");
    w.cbReadBMP->setChecked(c.ReadBMP);
    w.cbWriteBMP->setChecked(c.WriteBMP);
    Boxes.Plan(IDYES);
    Boxes.Plan(IDOK);
    TStatusRecorder recorder(w, Destination.Path());
    QTest::mouseClick(w.btnResample, Qt::LeftButton);

    EXPECT_EQ(Written(), expected); // byte for byte what the conversion writes
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Text), "Continue?");
    EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Caption), "Confirm");
    EXPECT_EQ(Boxes.Boxes[0].Style, MB_ICONQUESTION | MB_YESNO);
    EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text), DoneEnglish))
        << ToUtf8(Boxes.Boxes[1].Text);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Caption), "Information");
    EXPECT_EQ(Boxes.Boxes[1].Style, MB_ICONINFORMATION | MB_OK);
    EXPECT_EQ(Boxes.Boxes[1].Owner, w.Handle());
    Boxes.Boxes.clear();

    // Each file in sorted order: reading, processing, writing, each from 0 to 100.
    std::vector<std::string> sorted;
    for (const auto& [name, bytes] : expected)
      sorted.push_back(name);
    std::size_t m = 0;
    const int count = static_cast<int>(sorted.size());
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE("file " + std::to_string(k));
      const auto at = [&](std::intptr_t percent, std::intptr_t stage) {
        ASSERT_LT(m, recorder.Seen.size());
        const TStatusSeen& s = recorder.Seen[m++];
        EXPECT_EQ(s.Percent, percent);
        EXPECT_EQ(s.Stage, stage);
      };
      const std::size_t first = m;
      // The files before this one are written.
      for (int before = 0; before + 1 < k; ++before)
        EXPECT_TRUE(std::count(recorder.Seen[first].Written.begin(),
                               recorder.Seen[first].Written.end(), sorted[before]));
      at(0, 0);
      at(100, 0);
      at(0, 1);
      std::intptr_t last = 0;
      while (m < recorder.Seen.size() && recorder.Seen[m].Stage == 1 &&
             recorder.Seen[m].Percent > last && recorder.Seen[m].Percent < 100)
        last = recorder.Seen[m++].Percent;
      at(100, 1);
      at(0, 2);
      at(100, 2);
      for (std::size_t i = first; i < m; ++i) {
        const TStatusSeen& s = recorder.Seen[i];
        EXPECT_EQ(s.Index, k);
        EXPECT_EQ(s.Count, count);
        EXPECT_FALSE(s.AnyEntryEnabled);
        EXPECT_TRUE(s.MenuEnabled);
        EXPECT_TRUE(s.Busy);
        EXPECT_EQ(s.Status, std::to_string(k) + " / " + std::to_string(count));
        EXPECT_EQ(s.Action, s.Stage == 0   ? "Reading..."
                            : s.Stage == 1 ? "Processing..."
                                           : "Writing...");
      }
    }
    EXPECT_EQ(m, recorder.Seen.size());
    ExpectIdle(w);
    EXPECT_EQ(w.focusWidget(), w.btnResample);
  }
}

TEST_F(WindowBatch, ChecksTheEntriesOneByOne) {
  const std::string source = Source.Path().string(), destination = Destination.Path().string();
  const std::string missing = source + "/missing";
  const struct {
    std::string Source, Destination, Size, Quality;
    const char* Message; // nullptr: every check passes and the question comes
  } cases[] = {
      {"", "", "", "", "Specify an existing source directory."},
      {missing, destination, "10", "80", "Specify an existing source directory."},
      {source + "/", "", "10", "80", "Specify an existing destination directory."},
      {source, missing, "", "", "Specify an existing destination directory."},
      {source, destination, "", "80", "Specify a positive integer in the field size."},
      {source, destination, "0", "80", "Specify a positive integer in the field size."},
      {source, destination, "00", "80", "Specify a positive integer in the field size."},
      {source, destination, "2147483648", "80", "Specify a positive integer in the field size."},
      {source, destination, "1a", "80", "Specify a positive integer in the field size."},
      {source, destination, " 5", "80", "Specify a positive integer in the field size."},
      {source, destination, "007", "", "Specify an integer from 1 to 100 in the field quality."},
      {source, destination, "7", "0", "Specify an integer from 1 to 100 in the field quality."},
      {source, destination, "7", "101", "Specify an integer from 1 to 100 in the field quality."},
      {source, destination, "007", "1", nullptr},
      {source, destination, "2147483647", "100", nullptr},
      {source, destination, "7", "$10", nullptr}, // the quality's text is read as an integer
  };
  MakePhotos({"a.jpg"});
  TfrmMain& w = OpenWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source + " | " + c.Destination + " | " + c.Size + " | " + c.Quality);
    w.txtSourceDirectory->setText(QString::fromStdString(c.Source));
    w.txtDestinationDirectory->setText(QString::fromStdString(c.Destination));
    w.txtSize->setText(QString::fromStdString(c.Size));
    w.txtQuality->setText(QString::fromStdString(c.Quality));
    Boxes.Plan(c.Message ? IDOK : IDNO);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    const test::TShownBox box = Boxes.Boxes[0];
    Boxes.Boxes.clear();
    EXPECT_EQ(ToUtf8(box.Text), c.Message ? c.Message : "Continue?");
    EXPECT_EQ(box.Style, c.Message ? MB_ICONERROR | MB_OK : MB_ICONQUESTION | MB_YESNO);
    EXPECT_EQ(ToUtf8(box.Caption), c.Message ? "Error" : "Confirm");
    EXPECT_EQ(box.Owner, w.Handle());
    ExpectIdle(w);
    EXPECT_TRUE(fs::is_empty(Destination.Path()));
  }
}

TEST_F(WindowBatch, AsksBeforeOverwritingAndSaysWhenNothingIsThere) {
  const std::string dir = Source.Path().string();
  const char* const overwrite = "Source and destination directory is pointing to the same path, if "
                                "you continue the images will be overwritten. Continue?";
  const struct {
    std::string Destination;
    bool ReadBMP, WriteBMP;
    const char* Question; // nullptr: none
  } cases[] = {
      {dir, false, false, overwrite},
      {dir, true, true, overwrite},
      {dir + "/", false, false, overwrite}, // one directory named two ways
      {dir + "/.", false, false, overwrite},
      {Destination.Path().string(), false, false, "Continue?"},
      {dir, true, false, nullptr},
  };
  TfrmMain& w = OpenWindow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Destination + (c.ReadBMP ? " BMP" : " JPG") + (c.WriteBMP ? " BMP" : " JPG"));
    w.txtSourceDirectory->setText(QString::fromStdString(dir));
    w.txtDestinationDirectory->setText(QString::fromStdString(c.Destination));
    w.cbReadBMP->setChecked(c.ReadBMP);
    w.cbWriteBMP->setChecked(c.WriteBMP);
    if (c.Question) {
      Boxes.Plan(IDNO); // No: nothing happens
      QTest::mouseClick(w.btnResample, Qt::LeftButton);
      ASSERT_EQ(Boxes.Boxes.size(), 1u);
      EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Text), c.Question);
      EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Caption), "Confirm");
      Boxes.Boxes.clear();
      ExpectIdle(w);
      continue;
    }
    // No question; an empty directory still locks and unlocks the entries, then says so.
    std::map<QObject*, int> changes;
    const auto entries = EntryControls(w);
    struct TCounter : QObject {
      std::map<QObject*, int>& Changes;
      explicit TCounter(std::map<QObject*, int>& changes) : Changes(changes) {}
      bool eventFilter(QObject* o, QEvent* e) override {
        Changes[o] += e->type() == QEvent::EnabledChange;
        return false;
      }
    } counter(changes);
    for (QWidget* entry : entries)
      entry->installEventFilter(&counter);
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[0].Text), "No images were found.");
    EXPECT_EQ(Boxes.Boxes[0].Style, MB_ICONERROR | MB_OK);
    Boxes.Boxes.clear();
    for (QWidget* entry : entries)
      EXPECT_EQ(changes[entry], 2) << entry->metaObject()->className();
    ExpectIdle(w);

    // With a photo there: photo.bmp becomes photo.JPG beside it, without a question.
    MakePhotos({"photo.bmp"});
    const auto expected = Expected({"photo.bmp"}, ".JPG", 24, 80);
    w.txtSize->setText(QStringLiteral("24"));
    w.txtQuality->setText(QStringLiteral("80"));
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_EQ(Boxes.Boxes.size(), 1u);
    EXPECT_EQ(Boxes.Boxes[0].Style, MB_ICONINFORMATION | MB_OK);
    EXPECT_EQ(ReadFileBytes(Source / "photo.JPG"), expected.at("photo.JPG"));
    for (QWidget* entry : entries)
      entry->removeEventFilter(&counter);
  }
}

TEST_F(WindowBatch, SpeaksSwedishWhenTheWindowDoes) {
  test::TLocaleScope locale("sv_SE.UTF-8");
  TfrmMain& w = OpenWindow({u"/SWEDISH"});
  const std::string dir = Source.Path().string();
  const struct {
    std::string Source, Destination;
    std::vector<int> Answers;
    std::vector<std::pair<std::string, std::string>> Boxes; // caption, text ("~" a pattern)
  } cases[] = {
      {"", "", {IDOK}, {{"Fel", "Ange en existerande källkatalog."}}},
      {dir, "", {IDOK}, {{"Fel", "Ange en existerande målkatalog."}}},
      {dir,
       dir,
       {IDNO},
       {{"Bekräfta", "Käll- och målkatalog pekar på samma sökväg, om du fortsätter kommer bilderna "
                     "att skrivas över. Fortsätta?"}}},
      {dir,
       Destination.Path().string(),
       {IDYES, IDOK},
       {{"Bekräfta", "Fortsätta?"}, {"Fel", "Inga bilder hittades."}}},
      {dir,
       Destination.Path().string(),
       {IDYES, IDOK},
       {{"Bekräfta", "Fortsätta?"},
        {"Information", "~Klart! Det tog i genomsnitt \\d+,\\d\\d sekunder per bild\\."}}},
      {dir,
       Destination.Path().string(),
       {IDYES, IDOK},
       {{"Bekräfta", "Fortsätta?"},
        {"Varning", "~Klart! Det tog i genomsnitt \\d+,\\d\\d sekunder per bild\\.\n\n"
                    "1 av 2 bilder kunde inte konverteras:\nb\\.jpg: inte en bild i något format "
                    "som läses \\(JPEG, .*\\)"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Boxes.back().second);
    if (c.Boxes.back().first != "Fel" && c.Boxes.back().first != "Bekräfta")
      MakePhotos({"a.jpg"});
    if (c.Boxes.back().first == "Varning")
      test::WriteFileBytes(Source / "b.jpg", {'t', 'e', 'x', 't'});
    w.txtSourceDirectory->setText(QString::fromStdString(c.Source));
    w.txtDestinationDirectory->setText(QString::fromStdString(c.Destination));
    w.txtSize->setText(QStringLiteral("16"));
    for (int answer : c.Answers)
      Boxes.Plan(answer);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_EQ(Boxes.Boxes.size(), c.Boxes.size());
    for (std::size_t i = 0; i < c.Boxes.size(); ++i) {
      EXPECT_EQ(ToUtf8(Boxes.Boxes[i].Caption), c.Boxes[i].first);
      const std::string text = ToUtf8(Boxes.Boxes[i].Text), expected = c.Boxes[i].second;
      if (expected.starts_with("~"))
        EXPECT_TRUE(std::regex_match(text, std::regex(expected.substr(1)))) << text;
      else
        EXPECT_EQ(text, expected);
    }
    Boxes.Boxes.clear();
  }
}

TEST_F(WindowBatch, QuitDuringABatchEndsTheProgramAfterTheReport) {
  const struct {
    const char* Name;
    std::function<void(TfrmMain&)> Quit;
  } ways[] = {
      {"Ctrl+Q", [](TfrmMain& w) { QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier); }},
      {"File > Quit", [](TfrmMain& w) { w.mnuMainFileQuit->trigger(); }},
      {"close box", [](TfrmMain& w) { w.close(); }},
  };
  MakePhotos({"a.jpg", "b.jpg", "c.jpg"});
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    for (const auto& entry : fs::directory_iterator(Destination.Path()))
      fs::remove(entry.path());
    TfrmMain& w = Fill("20", "60");
    TStatusRecorder recorder(w, Destination.Path());
    bool quitSent = false;
    recorder.OnMessage = [&](const TStatusSeen&) {
      if (!quitSent) {
        quitSent = true;
        way.Quit(w);
      }
    };
    test::THookedMessageBoxes hooked(Boxes);
    Services.Use(&hooked);
    bool visibleAtReport = false;
    hooked.WhileOpen = [&](const std::u16string&, const std::u16string& caption) {
      if (caption == u"Information")
        visibleAtReport = w.isVisible();
    };
    Boxes.Plan(IDYES);
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    EXPECT_TRUE(quitSent);
    EXPECT_TRUE(std::all_of(recorder.Seen.begin(), recorder.Seen.end(),
                            [](const TStatusSeen& s) { return s.Visible; }));
    EXPECT_EQ(Written().size(), 3u); // the batch went on to its end
    EXPECT_TRUE(visibleAtReport);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    Boxes.Boxes.clear();
    QCoreApplication::processEvents(); // the message loop after the button handler
    EXPECT_FALSE(w.isVisible());
    Services.Use(static_cast<IMessageBoxes*>(&Boxes));
    CloseWindow();
    EXPECT_EQ(ReadSettings(),
              "[Main]\nSize=20\nQuality=60\nReadBMP=0\nWriteBMP=0\n"
              "StripMetadata=0\nNoEnlarge=0\nKeepDates=0\nIncludeSubfolders=0\nWriteFormat=JPEG\n");
    RemoveSettings();
  }
}

TEST_F(WindowBatch, AboutPausesTheBatchUntilItIsClosed) {
  MakePhotos({"a.jpg", "b.jpg", "c.jpg"});
  TfrmMain& w = Fill("64", "80");
  TStatusRecorder recorder(w, Destination.Path());
  bool aboutSent = false;
  recorder.OnMessage = [&](const TStatusSeen& s) {
    if (!aboutSent && s.Index == 2 && s.Stage == 1 && s.Percent == 10) {
      aboutSent = true;
      QTest::keyClick(&w, Qt::Key_F1);
    }
  };
  test::THookedMessageBoxes hooked(Boxes);
  Services.Use(&hooked);
  std::size_t seenWhenOpened = 0, seenWhenClosing = 0;
  hooked.WhileOpen = [&](const std::u16string&, const std::u16string& caption) {
    if (caption != u"About Quintaro 1.42")
      return;
    seenWhenOpened = recorder.Seen.size();
    QTest::qWait(100); // the box is open: the window goes on handling events, the batch waits
    seenWhenClosing = recorder.Seen.size();
  };
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  Services.Use(static_cast<IMessageBoxes*>(&Boxes));

  ASSERT_TRUE(aboutSent);
  ASSERT_EQ(Boxes.Boxes.size(), 3u);
  EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Caption), "About Quintaro 1.42");
  EXPECT_GT(seenWhenOpened, 0u);
  EXPECT_EQ(seenWhenClosing, seenWhenOpened);
  // After the box the second file goes on where it stood, then the third.
  const TStatusSeen& next = recorder.Seen.at(seenWhenOpened);
  EXPECT_EQ(next.Index, 2);
  EXPECT_EQ(next.Stage, 1);
  EXPECT_EQ(next.Percent, 11);
  EXPECT_EQ(recorder.Seen.back().Index, 3);
  EXPECT_EQ(Written().size(), 3u);
}

// The bar as the window shows it after a status message with each percentage.
TEST_F(WindowBatch, ProgressBarShowsTheDonePartTheRestAndThePercentage) {
  TfrmMain& w = OpenWindow();
  ImageIndex = 1;
  ImageCount = 1;
  const struct { int Percent, Done; } cases[] = {{0, 0}, {1, 2}, {42, 82}, {99, 194}, {100, 196}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Percent);
    PostMessage(w.Handle(), WM_RESAMPLESTATUS, c.Percent, 1);
    ProcessPendingMessages();
    EXPECT_EQ(w.ImageProgress->Tag, c.Percent);
    const QImage bar = w.ImageProgress->pixmap().toImage();
    ASSERT_EQ(bar.size(), QSize(196, 24));
    // Rows: the done part runs 204 -> 255 in red and blue (green 255), the rest 221 -> 255 grey.
    if (c.Done > 0) {
      EXPECT_EQ(bar.pixel(0, 0), qRgb(204, 255, 204));
      EXPECT_EQ(bar.pixel(0, 1), qRgb(206, 255, 206));
      EXPECT_EQ(bar.pixel(0, 12), qRgb(231, 255, 231));
      EXPECT_EQ(bar.pixel(0, 23), qRgb(255, 255, 255));
    }
    if (c.Done < 196) {
      EXPECT_EQ(bar.pixel(195, 0), qRgb(221, 221, 221));
      EXPECT_EQ(bar.pixel(195, 23), qRgb(255, 255, 255));
    }
    auto expected = [&](int x, int y) {
      if (x < c.Done) {
        const int v = 204 + MulDiv(y, 51, 23);
        return qRgb(v, 255, v);
      }
      const int v = 221 + MulDiv(y, 34, 23);
      return qRgb(v, v, v);
    };
    // Every pixel is the gradient's or, with the sharp text, the text colour.
    QRect text;
    int wrong = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 196; ++x) {
        const QRgb pixel = bar.pixel(x, y);
        if (pixel == expected(x, y))
          continue;
        text |= QRect(x, y, 1, 1);
        wrong += pixel != qRgb(0, 0x33, 0);
      }
    }
    EXPECT_EQ(wrong, 0);
    if (c.Percent == 0) {
      EXPECT_TRUE(text.isNull()) << "no text on the empty bar";
      continue;
    }
    // The text "NN %" in dark green, centred on the whole bar.
    EXPECT_LE(std::abs(text.center().x() - 98), 2);
    EXPECT_LE(std::abs(text.center().y() - 12), 2);
    const int width = QFontMetrics(w.lblAction->font())
                          .horizontalAdvance(QString::number(c.Percent) + QStringLiteral(" %"));
    EXPECT_LE(text.width(), width + 2);
    EXPECT_GE(text.width(), width / 2);
  }

  // A bar narrower than 100 pixels keeps its picture.
  const qint64 before = w.ImageProgress->pixmap().cacheKey();
  w.ImageProgress->resize(99, 24);
  PostMessage(w.Handle(), WM_RESAMPLESTATUS, 42, 1);
  ProcessPendingMessages();
  EXPECT_EQ(w.ImageProgress->Tag, 42);
  EXPECT_EQ(w.ImageProgress->pixmap().cacheKey(), before);
  ImageIndex = 0;
  ImageCount = 0;
}

TEST_F(WindowBatch, StatusShowsTheStageAndTheGroupedCounter) {
  const struct {
    const char* Lang;
    std::u16string Switch;
    const char* Stages[3];
    std::string Counter;
  } cases[] = {
      {"en_US.UTF-8", u"/ENGLISH", {"Reading...", "Processing...", "Writing..."}, "1,234 / 5,000"},
      {"sv_SE.UTF-8",
       u"/SWEDISH",
       {"Läser...", "Bearbetar...", "Skriver..."},
       "1\u00A0234 / 5\u00A0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lang);
    test::TLocaleScope locale(c.Lang);
    TfrmMain& w = OpenWindow({c.Switch});
    ImageIndex = 1234;
    ImageCount = 5000;
    for (int stage = 0; stage < 3; ++stage) {
      PostMessage(w.Handle(), WM_RESAMPLESTATUS, 50, stage);
      ProcessPendingMessages();
      EXPECT_EQ(Utf8(w.lblAction->text()), c.Stages[stage]);
      EXPECT_EQ(Utf8(w.lblStatus->text()), c.Counter);
    }
    ImageIndex = 0;
    ImageCount = 0;
    PostMessage(w.Handle(), WM_RESAMPLESTATUS, 7, 3); // no stage: the text stays
    ProcessPendingMessages();
    EXPECT_EQ(Utf8(w.lblAction->text()), c.Stages[2]);
    EXPECT_EQ(Utf8(w.lblStatus->text()), "0 / 0");
    EXPECT_EQ(w.ImageProgress->Tag, 7);
    CloseWindow();
  }
}

// Several photos at once, as on a machine with several processors: the same bytes as one at a
// time, a display that only moves forward, and a window that answers all along.
TEST_F(WindowBatch, ConvertsSeveralPhotosAtOnce) {
  const std::vector<std::string> names = NumberedNames(8);
  MakePhotos(names);
  const auto expected = Expected(names, ".JPG", 24, 75);
  TfrmMain& w = Fill("24", "75", 3);
  TStatusRecorder recorder(w, Destination.Path());
  // An event posted mid-batch is handled at once: the GUI thread never waits on a conversion.
  // (High priority: the measure is of waiting, not of the status messages queued before it.)
  QElapsedTimer clock;
  qint64 latency = -1;
  struct TProbe final : QObject {
    std::function<void()> Handled;
    bool event(QEvent* e) override {
      if (e->type() != QEvent::User)
        return QObject::event(e);
      Handled();
      return true;
    }
  } probe;
  probe.Handled = [&] { latency = clock.elapsed(); };
  recorder.OnMessage = [&](const TStatusSeen&) {
    if (recorder.Seen.size() == 5) {
      clock.start();
      QCoreApplication::postEvent(&probe, new QEvent(QEvent::User), Qt::HighEventPriority);
    }
  };
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);

  EXPECT_EQ(Written(), expected);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text), DoneEnglish));
  EXPECT_GE(latency, 0);
  EXPECT_LT(latency, 100);
  // The counter never goes back, nor the bar within one photo's stage.
  ASSERT_FALSE(recorder.Seen.empty());
  for (std::size_t i = 1; i < recorder.Seen.size(); ++i) {
    const TStatusSeen &a = recorder.Seen[i - 1], &b = recorder.Seen[i];
    SCOPED_TRACE(i);
    EXPECT_LE(a.Index, b.Index);
    EXPECT_EQ(b.Status, std::to_string(b.Index) + " / 8");
    if (a.Index == b.Index && a.Stage == b.Stage) {
      EXPECT_LE(a.Percent, b.Percent);
    }
  }
  ExpectIdle(w);
}

// With every processor converting, a status message that wakes the GUI thread takes a processor
// from a conversion. The display still shows every stage of the photo it follows, in order, but
// its percentages no faster than a screen refreshes, and no other photo's; the conversions run at
// the program's own priority, so that other programs do not take their share.
TEST_F(WindowBatch, SeveralAtOnceRelayTheFollowedPhotosPercentagesAtScreenRate) {
  const std::vector<std::string> names = NumberedNames(6);
  int seed = 1;
  for (const std::string& name : names) // 600 x 400 to 64: about a hundred percentages each
    test::SaveJPEGFile(Source / name, test::MakePicture(600, 400, seed++), 90);
  const auto expected = Expected(names, ".JPG", 64, 80);
  TfrmMain& w = Fill("64", "80", 2);
  TStatusRecorder recorder(w, Destination.Path());
  const int ownNice = getpriority(PRIO_PROCESS, 0);
  std::vector<int> nices;
  recorder.OnMessage = [&](const TStatusSeen&) {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      errno = 0; // -1 is a nice value too; a thread that has ended meanwhile sets errno
      const int nice = getpriority(PRIO_PROCESS, std::stoi(task.path().filename().string()));
      if (errno == 0)
        nices.push_back(nice);
    }
  };
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  const qint64 elapsed = clock.elapsed();

  EXPECT_EQ(Written(), expected);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text), DoneEnglish));
  ASSERT_FALSE(recorder.Seen.empty());
  EXPECT_EQ(std::count(nices.begin(), nices.end(), ownNice), static_cast<long>(nices.size()));
  // Each converting thread relays at most one percentage every 16 ms, and the display may show
  // where a photo stands when it moves on to it; one at a time, a photo of this size shows about a
  // hundred.
  const long percentages =
      std::count_if(recorder.Seen.begin(), recorder.Seen.end(),
                    [](const TStatusSeen& s) { return s.Percent > 0 && s.Percent < 100; });
  EXPECT_LE(percentages, 2 * (elapsed / 16 + 1) + static_cast<long>(names.size()));
  // A photo the display follows shows its stages in order, each begun and ended; the counter
  // never goes back.
  std::size_t i = 0;
  while (i < recorder.Seen.size()) {
    const std::int32_t index = recorder.Seen[i].Index;
    SCOPED_TRACE("photo " + std::to_string(index));
    std::intptr_t stage = recorder.Seen[i].Stage, percent = recorder.Seen[i].Percent;
    std::vector<std::pair<std::intptr_t, std::intptr_t>> ends;
    for (; i < recorder.Seen.size() && recorder.Seen[i].Index == index; ++i) {
      const TStatusSeen& s = recorder.Seen[i];
      EXPECT_TRUE(s.Stage > stage || (s.Stage == stage && s.Percent >= percent));
      stage = s.Stage;
      percent = s.Percent;
      // (The resampler's own last percentage may round up to 100 before the stage's end.)
      if ((s.Percent == 0 || s.Percent == 100) &&
          (ends.empty() || ends.back() != std::make_pair(s.Stage, s.Percent)))
        ends.emplace_back(s.Stage, s.Percent);
    }
    if (i < recorder.Seen.size()) {
      EXPECT_GT(recorder.Seen[i].Index, index);
    }
    // From the stage it was first shown in, every start and end of a stage.
    ASSERT_FALSE(ends.empty());
    for (std::size_t e = 1; e < ends.size(); ++e) {
      const auto [lastStage, lastPercent] = ends[e - 1];
      EXPECT_EQ(ends[e], lastPercent == 0 ? std::make_pair(lastStage, std::intptr_t{100})
                                          : std::make_pair(lastStage + 1, std::intptr_t{0}));
    }
    EXPECT_EQ(ends.back(), std::make_pair(std::intptr_t{2}, std::intptr_t{100}));
  }
  ExpectIdle(w);
}

// About pauses every conversion until its box is closed: nothing is written meanwhile.
TEST_F(WindowBatch, AboutPausesEveryConversion) {
  const std::vector<std::string> names = NumberedNames(6);
  MakePhotos(names);
  TfrmMain& w = Fill("200", "80", 2);
  TStatusRecorder recorder(w, Destination.Path());
  bool aboutSent = false;
  recorder.OnMessage = [&](const TStatusSeen&) {
    if (!aboutSent) { // the first message: another photo is in work too
      aboutSent = true;
      QTest::keyClick(&w, Qt::Key_F1);
    }
  };
  test::THookedMessageBoxes hooked(Boxes);
  Services.Use(&hooked);
  std::vector<std::string> whenOpened, whenClosing;
  std::size_t seenWhenOpened = 0, seenWhenClosing = 0;
  auto listing = [&] {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(Destination.Path()))
      files.push_back(entry.path().filename().string() + ":" +
                      std::to_string(fs::file_size(entry.path())));
    std::sort(files.begin(), files.end());
    return files;
  };
  hooked.WhileOpen = [&](const std::u16string&, const std::u16string& caption) {
    if (caption != u"About Quintaro 1.42")
      return;
    QTest::qWait(50); // a conversion on its way reaches its next status message
    whenOpened = listing();
    seenWhenOpened = recorder.Seen.size();
    QTest::qWait(200);
    whenClosing = listing();
    seenWhenClosing = recorder.Seen.size();
  };
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  Services.Use(static_cast<IMessageBoxes*>(&Boxes));
  ASSERT_TRUE(aboutSent);
  EXPECT_EQ(whenOpened, whenClosing);
  EXPECT_EQ(seenWhenOpened, seenWhenClosing);
  EXPECT_EQ(Written().size(), names.size());
}

// Stop (Escape or File > Stop) abandons every photo in work: no temporary file stays, every
// destination is whole, and the final box says the batch was stopped.
TEST_F(WindowBatch, StopAbandonsThePhotosInWork) {
  const std::vector<std::string> names = NumberedNames(12);
  MakePhotos(names);
  for (const auto& way : {std::string("Escape"), std::string("File > Stop")}) {
    SCOPED_TRACE(way);
    for (const auto& entry : fs::directory_iterator(Destination.Path()))
      fs::remove(entry.path());
    TfrmMain& w = Fill("900", "80", 2);
    TStatusRecorder recorder(w, Destination.Path());
    bool stopSent = false;
    recorder.OnMessage = [&](const TStatusSeen&) {
      if (!stopSent) {
        stopSent = true;
        EXPECT_TRUE(w.mnuMainFileStop->isEnabled());
        if (way == "Escape")
          QTest::keyClick(&w, Qt::Key_Escape);
        else
          w.mnuMainFileStop->trigger();
      }
    };
    Boxes.Plan(IDYES);
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_TRUE(stopSent);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Caption), "Warning");
    EXPECT_EQ(Boxes.Boxes[1].Style, MB_ICONWARNING | MB_OK);
    EXPECT_TRUE(ToUtf8(Boxes.Boxes[1].Text).starts_with("Stopped. "))
        << ToUtf8(Boxes.Boxes[1].Text);
    Boxes.Boxes.clear();
    const auto written = Written();
    EXPECT_LT(written.size(), names.size());
    for (const auto& [name, bytes] : written) {
      EXPECT_EQ(name.find(".quintaro-partial-"), std::string::npos) << name;
      TBitmap result;
      EXPECT_TRUE(LoadJPEGFromMemory(bytes.data(), bytes.size(), result)) << name;
    }
    EXPECT_FALSE(w.mnuMainFileStop->isEnabled());
    ExpectIdle(w);
  }
}

// Photos that could not be converted are not hidden behind "Done!": the box warns, counts them
// and names them with their reasons, the first ten and then how many more.
TEST_F(WindowBatch, FinalBoxNamesWhatFailed) {
  MakePhotos({"good.jpg"});
  test::WriteFileBytes(Source / "empty.jpg", {});
  for (int k = 0; k < 11; ++k)
    test::WriteFileBytes(Source / ("text" + std::to_string(k) + ".jpg"), {'t', 'e', 'x', 't'});
  TfrmMain& w = Fill("24", "75", 2);
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Caption), "Warning");
  const std::string text = ToUtf8(Boxes.Boxes[1].Text);
  // In linguistic order: text10 before text2.
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(Done! It took an average of \d+\.\d\d seconds per image\.

12 of 13 images could not be converted:
empty\.jpg: empty file
text0\.jpg: not a photo in any format read \(JPEG, .*\)
text1\.jpg: not a photo in any format read \(JPEG, .*\)
text10\.jpg: not a photo in any format read \(JPEG, .*\)
text2\.jpg: not a photo in any format read \(JPEG, .*\)
text3\.jpg: not a photo in any format read \(JPEG, .*\)
text4\.jpg: not a photo in any format read \(JPEG, .*\)
text5\.jpg: not a photo in any format read \(JPEG, .*\)
text6\.jpg: not a photo in any format read \(JPEG, .*\)
text7\.jpg: not a photo in any format read \(JPEG, .*\)
and 2 more)")))
      << text;
  EXPECT_EQ(Written().size(), 1u);
}

// With no photo converted there is no average to give: the box counts the photos that could
// not be converted, and names them.
TEST_F(WindowBatch, FinalBoxCountsFailuresWhenNoneWasConverted) {
  test::WriteFileBytes(Source / "b.jpg", {'t', 'e', 'x', 't'});
  test::WriteFileBytes(Source / "a.jpg", {});
  const struct {
    std::u16string Switch;
    const char *Locale, *Caption, *Text;
  } languages[] = {
      {u"/ENGLISH", "en_US.UTF-8", "Warning",
       "Done! None of the 2 images could be converted:\na.jpg: empty file\nb.jpg: not a photo in "
       "any format read (JPEG, PNG, HEIF, TIFF, WebP, BMP)"},
      {u"/SWEDISH", "sv_SE.UTF-8", "Varning",
       "Klart! Ingen av de 2 bilderna kunde konverteras:\na.jpg: tom fil\nb.jpg: inte en bild i "
       "något format som läses (JPEG, PNG, HEIF, TIFF, WebP, BMP)"},
  };
  for (const auto& l : languages) {
    SCOPED_TRACE(l.Locale);
    test::TLocaleScope locale(l.Locale);
    OpenWindow({l.Switch});
    TfrmMain& w = Fill();
    Boxes.Plan(IDYES);
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Caption), l.Caption);
    EXPECT_EQ(ToUtf8(Boxes.Boxes[1].Text), l.Text);
    Boxes.Boxes.clear();
  }
  EXPECT_TRUE(Written().empty());
}

// The options reach the conversion: never enlarge keeps a small photo's size.
TEST_F(WindowBatch, NeverEnlargeKeepsSmallPhotos) {
  MakePhotos({"small.jpg"}); // 37 x 37
  TfrmMain& w = Fill("100", "75");
  w.mnuMainOptionsNoEnlarge->setChecked(true);
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  TBitmap result;
  ASSERT_TRUE(LoadJPEGFile(test::U16(Destination / "small.JPG"), result));
  EXPECT_EQ(result.Width(), 37);
  EXPECT_TRUE(w.mnuMainOptions->isEnabled());
}

// The window names results as the batch unit does: four photos that would meet on IMG_1.JPG
// give four results, each its own photo, with several at once as with one.
TEST_F(WindowBatch, EveryPhotoGetsItsOwnResultName) {
  MakePhotos({"IMG_1.jpg", "IMG_1.jpeg", "IMG_1.JPG", "IMG_1.jfif"});
  const std::map<std::string, std::string> names = {{"IMG_1.jfif", "IMG_1.JPG"},
                                                    {"IMG_1.jpeg", "IMG_1.jpeg.JPG"},
                                                    {"IMG_1.JPG", "IMG_1.JPG.JPG.JPG"},
                                                    {"IMG_1.jpg", "IMG_1.jpg.JPG"}};
  std::map<std::string, std::vector<std::uint8_t>> expected;
  TTempDir alone;
  for (const auto& [source, target] : names) {
    ASSERT_TRUE(
        ResampleImageFile(0, test::U16(Source / source), test::U16(alone / "r.JPG"), 24, 75));
    expected[target] = ReadFileBytes(alone / "r.JPG");
  }
  TfrmMain& w = Fill("24", "75", 2);
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  EXPECT_EQ(Written(), expected);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text), DoneEnglish));
}

// A photo too large for its share of the memory does not fail: it is converted after the others,
// alone, with the whole budget.
TEST_F(WindowBatch, PhotoTooLargeForItsShareWaitsForTheWholeBudget) {
  // Large enough that its intermediate picture, not the result, decides its memory: its rows
  // stream into the resampler, and the small photos enlarged to 600 hold results as large.
  test::SaveJPEGFile(Source / "big.jpg", test::MakePicture(3000, 2000, 7), 90);
  MakePhotos({"a.jpg", "c.jpg", "d.jpg"});
  // The least budget the big photo converts with alone.
  TTempDir probe;
  std::uint64_t least = 64 * 1024;
  for (;; least += 64 * 1024) {
    SetMemoryBudgetLimit(least);
    if (ResampleImageFile(0, test::U16(Source / "big.jpg"), test::U16(probe / "big.JPG"), 600, 75))
      break;
  }
  const auto expected = Expected({"big.jpg", "a.jpg", "c.jpg", "d.jpg"}, ".JPG", 600, 75);
  SetMemoryBudgetLimit(least * 3 / 2); // two shares of 3/4 each: too small for it
  TfrmMain& w = Fill("600", "75", 2);
  TStatusRecorder recorder(w, Destination.Path());
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  SetMemoryBudgetLimit(0);
  EXPECT_EQ(Written(), expected);
  ASSERT_EQ(Boxes.Boxes.size(), 2u);
  EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text), DoneEnglish))
      << ToUtf8(Boxes.Boxes[1].Text);
  ASSERT_FALSE(recorder.Seen.empty());
  EXPECT_EQ(recorder.Seen.back().Index, 2); // big.jpg, the second in order, came last
}

// Runs quintaro-batch, quietly and without a terminal, and gives its exit status.
int RunQuintaroBatch(const std::vector<std::string>& arguments) {
  const char* given = std::getenv("QUINTARO_BATCH");
  const std::string path =
      given ? given
            : (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "quintaro-batch")
                  .string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& a : arguments)
      argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every file under a directory by its relative path: its bytes and its modification time.
std::map<std::string, std::pair<std::vector<std::uint8_t>, std::int64_t>>
TreeOf(const fs::path& root) {
  std::map<std::string, std::pair<std::vector<std::uint8_t>, std::int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = {
          ReadFileBytes(entry.path().string()), test::ModificationTime(entry.path().string())};
  return files;
}

// Include subfolders does in the window what --recursive does in the terminal: the same photos,
// the same relative folders, the same bytes; with Keep file dates the same times. The final box
// names a photo that failed by its path relative to the source. Off, the subfolders are left
// alone, as before.
TEST_F(WindowBatch, IncludeSubfoldersConvertsTheTreeAsTheTerminalDoes) {
  fs::create_directories(Source / "Gotland 2024/Fårö");
  fs::create_directories(Source / "z");
  MakePhotos({"a.jpg", "Gotland 2024/b.jpg", "Gotland 2024/Fårö/c.JPG", "Gotland 2024/Fårö/d.jpeg",
              "z/e.jpg", "z/a.jpg"});
  test::WriteFileBytes(Source / "Gotland 2024/bad.jpg", {'t', 'e', 'x', 't'});
  std::int64_t time = 1'500'000'000'000'000'007;
  for (const auto& entry : fs::recursive_directory_iterator(Source.Path()))
    if (entry.is_regular_file())
      test::SetModificationTime(entry.path().string(), time += 1'000'000'123);

  TfrmMain& w = Fill("24", "75", 2);
  EXPECT_FALSE(w.mnuMainOptionsSubfolders->isChecked());
  Boxes.Plan(IDYES);
  Boxes.Plan(IDOK);
  QTest::mouseClick(w.btnResample, Qt::LeftButton);
  EXPECT_EQ(Written(), Expected({"a.jpg"}, ".JPG", 24, 75));
  fs::remove(Destination / "a.JPG");

  w.mnuMainOptionsSubfolders->setChecked(true);
  w.mnuMainOptionsKeepDates->setChecked(true);
  for (const std::size_t jobs : {1u, 3u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    w.BatchJobs = jobs;
    TStatusRecorder recorder(w, Destination.Path());
    recorder.OnMessage = [&w](const TStatusSeen&) { EXPECT_FALSE(w.mnuMainOptions->isEnabled()); };
    Boxes.Boxes.clear();
    Boxes.Plan(IDYES);
    Boxes.Plan(IDOK);
    QTest::mouseClick(w.btnResample, Qt::LeftButton);
    EXPECT_FALSE(recorder.Seen.empty());
    ASSERT_EQ(Boxes.Boxes.size(), 2u);
    EXPECT_TRUE(std::regex_match(ToUtf8(Boxes.Boxes[1].Text),
                                 std::regex(R"(Done! It took an average of \d+\.\d\d seconds per )"
                                            R"(image\.

1 of 7 images could not be converted:
Gotland 2024/bad\.jpg: not a photo in any format read \(JPEG, .*\))")))
        << ToUtf8(Boxes.Boxes[1].Text);
    TTempDir terminal;
    EXPECT_EQ(RunQuintaroBatch({"--size", "24", "--quality", "75", "--recursive", "--keep-dates",
                                Source.Path().string(), terminal.Path().string()}),
              3);
    const auto tree = TreeOf(Destination.Path());
    EXPECT_EQ(tree.size(), 6u);
    EXPECT_TRUE(tree.contains("Gotland 2024/Fårö/d.JPG"));
    EXPECT_EQ(tree, TreeOf(terminal.Path()));
    fs::remove_all(Destination.Path());
    fs::create_directory(Destination.Path());
  }
}

// The display follows the lowest-numbered photo in work and never goes back, even when a photo's
// start reaches the window after a later photo's first message.
TEST(DisplayChoice, FollowsTheLowestInWorkAndNeverGoesBack) {
  TDisplayChoice display;
  display.Start(1); // photo 0's start is still on its way
  ASSERT_TRUE(display.Follows(1));
  display.Shown(1);
  display.Start(0);
  EXPECT_FALSE(display.Follows(0));
  EXPECT_TRUE(display.Follows(1));
  display.Start(2);
  display.Finish(1);
  EXPECT_EQ(display.Followed(), 2u);
  display.Finish(0);
  display.Finish(2);
  EXPECT_FALSE(display.Any());
}

} // namespace
} // namespace quintaro
