/* captured_text_test.cpp -- the mail text encrypted and put back, and decrypted in place, in real mail windows */
#include "operations/captured_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "armor/armor.h"
#include "gui/gui_harness.h"
#include "gui/mail_process.h"
#include "gui/program_dialogs.h"
#include "mailclient/mail_client.h"
#include "operations/message_text.h"
#include "program/program.h"
#include "shell/shell.h"
#include "test_files.h"

namespace {

const DWORD kWait = 5000;
/* A step over 51,200 characters of another process's control takes
   seconds under Wine; the boxes of a step are awaited this long. */
const DWORD kStepWait = 60000;
const char kPassword[] = "tiger&lily";
const char kLetter[] =
    "Dear Jane,\r\n\r\nthe minutes of Tuesday are attached; the figures\r\n"
    "for March follow next week.\r\n\r\nJohn\r\n";

/* Runs step on this thread while a driver answers with `button` every box
   of this caption that it shows; returns those boxes, in order, and in
   *defaults (unless null) the default button of each. The driver's wait
   ends at the first box or at the step's end. */
std::vector<MessageBoxSeen> AnswerBoxes(const std::function<void()> &step,
                                        const char *caption = MESSAGE_ERROR_CAPTION,
                                        int button = IDOK, std::vector<int> *defaults = nullptr) {
  std::vector<MessageBoxSeen> boxes;
  std::atomic<bool> finished(false);
  DriverThread driver([&] {
    for (;;) {
      HWND box = nullptr;
      WaitUntil(
          [&] {
            box = FindTopLevelWindow(caption, "#32770");
            return box != nullptr || finished.load();
          },
          kStepWait, "a box, or the end of the step");
      if (box == nullptr) return;
      boxes.push_back(DescribeMessageBox(box));
      if (defaults != nullptr) {
        /* The button that Enter presses: the default push button, which
           has the focus. (Wine's DM_GETDEFID names the first button
           whatever MB_DEFBUTTON2 says.) */
        HWND focus = FocusOf(box);
        bool isDefault = (GetWindowLongA(focus, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        defaults->push_back(focus != nullptr && isDefault ? GetDlgCtrlID(focus) : 0);
      }
      ClickButton(box, button);
      if (!WaitUntil([&] { return !IsWindow(box); }, kWait, "the box closed")) return;
    }
  });
  step();
  finished = true;
  driver.Join(kStepWait);
  return boxes;
}

std::string ErrorText(uint16_t result) {
  char text[256];
  CapturedTextErrorText(result, text, sizeof text);
  return text;
}

/* The armored block of plain, as the core makes it. */
std::string Block(const std::string &plain, const char *password = kPassword) {
  std::vector<char> block(MESSAGE_BUFFER_SIZE);
  uint16_t code = EncryptMessageText(plain.c_str(), 0, 0, password, block.data(), block.size());
  EXPECT_EQ(MESSAGE_OK, code) << plain.size() << " characters";
  return block.data();
}

/* The core's decryption of a text (the joined text), for checks that do
   not rely on the window steps. */
std::string Decrypted(const std::string &text, uint16_t *code) {
  std::vector<char> result(DecryptedTextCapacity(text.size()));
  *code = DecryptMessageText(text.c_str(), kPassword, result.data(), result.size());
  return result.data();
}

/* Mail-like text: words of a small vocabulary with CR LF every
   lineLength - 2 characters, exactly length characters; it compresses as
   mail does. */
std::string MailLikeText(size_t length, size_t lineLength, uint32_t seed) {
  // clang-format off
  static const char *const words[] = {"the ",   "meeting ", "figures ", "of ",  "March ",
                                      "and ",   "budget ",  "plan ",    "for ", "next ",
                                      "week, ", "please ",  "send ",    "me ",  "a ",
                                      "copy. "};
  // clang-format on
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < length) {
    const char *word = words[random() % (sizeof words / sizeof words[0])];
    for (const char *p = word; *p != '\0' && text.size() < length; p++) {
      if (text.size() % lineLength == lineLength - 2) text += "\r\n";
      if (text.size() < length) text += *p;
    }
  }
  text.resize(length);
  return text;
}

/* Printable characters that barely compress. */
std::string NoiseText(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text(length, ' ');
  for (char &c : text) c = (char)(33 + random() % 94);
  return text;
}

/* The selection as EM_GETSEL gives it into two DWORDs, which hold places
   past 65,535; (caret, caret) for a caret. */
std::pair<DWORD, DWORD> Selection(HWND edit) {
  DWORD start = 0xFFFFFFFF, end = 0xFFFFFFFF;
  SendMessageA(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
  return {start, end};
}
std::pair<DWORD, DWORD> Caret(size_t at) {
  return {(DWORD)at, (DWORD)at};
}

const char *KindName(MailBodyKind kind) {
  return kind == MAIL_BODY_EDIT ? "EDIT" : "RICHEDIT";
}

class CapturedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterMailClasses());
    ASSERT_TRUE(StartUp(GetModuleHandleA(nullptr)));
    started = true;
    settingsFile = iniPath;
  }
  void TearDown() override {
    ReleaseCapturedText(&capture);
    if (started) EndProgram();
    DeleteFileA(settingsFile.c_str());
  }

  /* Starts mailclient.exe with body as its text and returns the body
   control; 0 after a failure. */
  HWND OpenMail(MailProcess *mail, MailBodyKind kind, const std::string &body, bool received,
                int limit = 0) {
    std::string caption = "Captured text " + std::to_string(++mails);
    std::string arguments = "--caption \"" + caption + "\"";
    if (received) arguments += " --received";
    if (kind == MAIL_BODY_EDIT) arguments += " --edit";
    if (limit > 0) arguments += " --limit " + std::to_string(limit);
    if (!mail->StartWithBody(arguments, body, caption.c_str(),
                             received ? MAIL_MESSAGE_CLASS : MAIL_COMPOSITION_CLASS))
      return nullptr;
    HWND body_ = GetDlgItem(mail->window, MAIL_ID_BODY);
    EXPECT_EQ(body, WindowText(body_)) << "the mail client's text as given";
    return body_;
  }

  /* The capture as a run takes it, the question over an overlong text
     answered with `answer`; the questions asked go to *questions, or must
     not come at all. */
  uint16_t Capture(HWND body, int answer = IDOK, std::vector<MessageBoxSeen> *questions = nullptr,
                   std::vector<int> *defaults = nullptr) {
    uint16_t code = 0xFFFF;
    std::vector<MessageBoxSeen> seen =
        AnswerBoxes([&] { code = CaptureMessageText(body, toolbar, &capture); }, INFO_CAPTION,
                    answer, defaults);
    if (questions != nullptr)
      *questions = seen;
    else
      EXPECT_TRUE(seen.empty()) << "a question over a text of " << WindowText(body).size();
    return code;
  }
  uint16_t PutBack(std::vector<MessageBoxSeen> *boxes) {
    uint16_t code = 0xFFFF;
    *boxes = AnswerBoxes([&] { code = PutBackEncryptedText(&capture, kPassword, toolbar); });
    return code;
  }
  uint16_t DecryptInPlace(HWND edit, const char *password, std::vector<MessageBoxSeen> *boxes) {
    uint16_t code = 0xFFFF;
    *boxes = AnswerBoxes([&] { code = DecryptTextInPlace(edit, password, toolbar); });
    return code;
  }

  /* The one box a failing step must show: its text, caption (found by
     it), stop icon, OK alone, and the toolbar as its owner. */
  void ExpectOneBox(const std::vector<MessageBoxSeen> &boxes, const std::string &text) {
    ASSERT_EQ(1u, boxes.size()) << "boxes shown";
    EXPECT_EQ(text, boxes[0].text);
    EXPECT_EQ(toolbar, boxes[0].owner);
    EXPECT_TRUE(boxes[0].stopIcon);
    EXPECT_EQ(1, boxes[0].buttons);
  }

  bool started = false;
  std::string settingsFile;
  int mails = 0;
  CapturedText capture = {};
};

class CapturedTextKindTest : public CapturedTextTest,
                             public ::testing::WithParamInterface<MailBodyKind> {};

/* Without a selection the whole text becomes the block, which the core
   decrypts to the text; decrypting in place gives the text back. An empty
   text still gets a block, which decrypts to an empty text. */
TEST_P(CapturedTextKindTest, WholeTextEncryptedAndDecryptedInPlace) {
  for (const std::string &original : {std::string(kLetter), std::string()}) {
    SCOPED_TRACE(original.empty() ? "empty text" : "letter");
    MailProcess mail;
    HWND body = OpenMail(&mail, GetParam(), original, false);
    ASSERT_NE(nullptr, body);
    ASSERT_EQ(MESSAGE_OK, Capture(body));
    std::vector<MessageBoxSeen> boxes;
    ASSERT_EQ(MESSAGE_OK, PutBack(&boxes));
    EXPECT_TRUE(boxes.empty());

    std::string encrypted = WindowText(body);
    EXPECT_EQ(Caret(encrypted.size()), Selection(body)) << "the caret behind the block";
    EXPECT_EQ(0u, encrypted.find(ARMOR_BEGIN_LINE "\r\n")) << encrypted;
    EXPECT_EQ(std::string::npos, encrypted.find("minutes"));
    uint16_t code = 0;
    EXPECT_EQ(original, Decrypted(encrypted, &code));
    EXPECT_EQ(MESSAGE_OK, code);

    ASSERT_EQ(MESSAGE_OK, DecryptInPlace(body, kPassword, &boxes));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(original, WindowText(body));
    EXPECT_EQ(Caret(original.size()), Selection(body)) << "the caret behind the text";
    ReleaseCapturedText(&capture);
  }
}

/* A paragraph selected after several lines is replaced alone, even when
   the selection moved after the capture: the positions of the capture
   count in the text WM_GETTEXT gives, CR LF included. */
TEST_P(CapturedTextKindTest, SelectionAloneIsReplaced) {
  const std::string before = "Dear Jane,\r\n\r\nplease keep this to yourself:\r\n";
  const std::string part = "the new code is 4711,\r\nthe old one stops on Friday.\r\n";
  const std::string after = "\r\nJohn\r\n";
  MailProcess mail;
  HWND body = OpenMail(&mail, GetParam(), before + part + after, false);
  ASSERT_NE(nullptr, body);
  SendMessageA(body, EM_SETSEL, before.size(), before.size() + part.size());
  ASSERT_EQ(MESSAGE_OK, Capture(body));
  EXPECT_EQ((int32_t)before.size(), capture.start);
  EXPECT_EQ((int32_t)(before.size() + part.size()), capture.end);
  SendMessageA(body, EM_SETSEL, 0, 0);

  std::vector<MessageBoxSeen> boxes;
  ASSERT_EQ(MESSAGE_OK, PutBack(&boxes));
  EXPECT_TRUE(boxes.empty());
  std::string now = WindowText(body);
  ASSERT_GT(now.size(), before.size() + after.size());
  EXPECT_EQ(before, now.substr(0, before.size()));
  EXPECT_EQ(after, now.substr(now.size() - after.size()));
  std::string block = now.substr(before.size(), now.size() - before.size() - after.size());
  EXPECT_EQ(Caret(before.size() + block.size()), Selection(body)) << "the caret behind the block";
  EXPECT_EQ(0u, block.find(ARMOR_BEGIN_LINE "\r\n")) << block;
  uint16_t code = 0;
  EXPECT_EQ(part, Decrypted(block, &code));
  EXPECT_EQ(MESSAGE_OK, code);
  EXPECT_EQ(before + part + after, Decrypted(now, &code));
}

/* A text over 51,200 characters: the capture selects the first 51,200,
   where the user sees them, and asks, Cancel the default. Cancel leaves
   the text and the user's caret as they were, and nothing is written. OK
   encrypts only that part; the rest follows the block in clear, the caret
   behind the block; decrypting in place gives the text back, the caret
   behind the part. A rich edit control does not end a selection inside
   CR LF: what it selects is what is encrypted. */
TEST_P(CapturedTextKindTest, LongTextIsAskedForAndHasItsFirstPartEncrypted) {
  struct {
    const char *name;
    size_t length;
    size_t lineLength;
    int answer;
  } cases[] = {
      {"limit inside a line", 60000, 101, IDOK},
      {"limit between CR and LF", 60000, 9, IDOK}, /* 51,199 is a CR: 9 divides 51,201 */
      {"100,000 characters", 100000, 101, IDOK},
      {"100,000 characters, Cancel", 100000, 101, IDCANCEL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = MailLikeText(c.length, c.lineLength, 60000);
    MailProcess mail;
    HWND body = OpenMail(&mail, GetParam(), original, false);
    ASSERT_NE(nullptr, body);
    const size_t userCaret = c.length - 1000; /* past 65,535 in the longer text */
    SendMessageA(body, EM_SETSEL, userCaret, userCaret);
    std::vector<MessageBoxSeen> questions;
    std::vector<int> defaults;
    uint16_t captured = Capture(body, c.answer, &questions, &defaults);
    int32_t end = capture.end;
    bool splitsBreak = original[MESSAGE_TEXT_MAX - 1] == '\r';
    EXPECT_EQ(
        GetParam() == MAIL_BODY_RICHEDIT && splitsBreak ? MESSAGE_TEXT_MAX - 1 : MESSAGE_TEXT_MAX,
        end);
    ASSERT_EQ(1u, questions.size());
    EXPECT_EQ(toolbar, questions[0].owner);
    EXPECT_EQ(2, questions[0].buttons);
    EXPECT_EQ(IDCANCEL, defaults[0]) << "leaving the text is the default";
    for (const std::string &said : {std::to_string(c.length), std::to_string(end),
                                    std::to_string(c.length - end), std::string("readable")})
      EXPECT_NE(std::string::npos, questions[0].text.find(said))
          << said << " in: " << questions[0].text;

    std::vector<MessageBoxSeen> boxes;
    if (c.answer == IDCANCEL) {
      EXPECT_EQ(MESSAGE_LEFT_AS_IS, captured);
      EXPECT_EQ(Caret(userCaret), Selection(body)) << "the user's caret back";
      EXPECT_EQ(MESSAGE_LEFT_AS_IS, PutBack(&boxes));
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(WindowText(body) == original) << "the text changed";
      ReleaseCapturedText(&capture);
      continue;
    }
    ASSERT_EQ(MESSAGE_OK, captured);
    EXPECT_EQ(0, capture.start);
    EXPECT_EQ(std::make_pair((DWORD)0, (DWORD)end), Selection(body)) << "the part shown selected";
    ASSERT_EQ(MESSAGE_OK, PutBack(&boxes));
    EXPECT_TRUE(boxes.empty());
    std::string now = WindowText(body);
    const std::string rest = original.substr((size_t)end);
    ASSERT_GT(now.size(), rest.size());
    EXPECT_EQ(0u, now.find(ARMOR_BEGIN_LINE "\r\n"));
    EXPECT_TRUE(now.compare(now.size() - rest.size(), rest.size(), rest) == 0)
        << "the text behind the part is in clear";
    EXPECT_EQ(Caret(now.size() - rest.size()), Selection(body)) << "the caret behind the block";
    uint16_t code = 0;
    std::string block = now.substr(0, now.size() - rest.size());
    EXPECT_EQ(original.substr(0, (size_t)end), Decrypted(block, &code));
    EXPECT_TRUE(original == Decrypted(now, &code));
    EXPECT_EQ(MESSAGE_OK, code);
    ReleaseCapturedText(&capture);

    ASSERT_EQ(MESSAGE_OK, DecryptInPlace(body, kPassword, &boxes));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(WindowText(body) == original) << "the text back, byte for byte";
    /* An EDIT control puts a caret between CR and LF behind the LF. */
    bool insideBreak = original.compare((size_t)end - 1, 2, "\r\n") == 0;
    EXPECT_EQ(Caret((size_t)end + (insideBreak ? 1 : 0)), Selection(body))
        << "the caret behind the plain part";
  }
}

/* A received message with greeting, block and signature becomes greeting,
   plain text and signature; the block's framing lines are gone. */
TEST_P(CapturedTextKindTest, BlockBetweenGreetingAndSignatureDecryptsInPlace) {
  const std::string greeting = "From:  Jane Doe <jane@example.org>\r\n\r\nHello John,\r\n\r\n";
  const std::string signature = "\r\n-- \r\nJane\r\n";
  MailProcess mail;
  HWND body = OpenMail(&mail, GetParam(), greeting + Block(kLetter) + signature, true);
  ASSERT_NE(nullptr, body);
  std::vector<MessageBoxSeen> boxes;
  ASSERT_EQ(MESSAGE_OK, DecryptInPlace(body, kPassword, &boxes));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(greeting + kLetter + signature, WindowText(body));
  EXPECT_EQ(Caret(greeting.size() + strlen(kLetter)), Selection(body))
      << "the caret behind the plain text, before the signature";
}

/* Decryptions that must leave the text as it is: the box each shows, or
   none. */
TEST_P(CapturedTextKindTest, DecryptionFailuresLeaveTheText) {
  const std::string block = Block(kLetter);
  std::string damaged = block;
  size_t bodyLine = damaged.find("\r\n") + 2;
  damaged[bodyLine + 5] = '!';
  struct Case {
    const char *name;
    std::string text;
    const char *password;
    uint16_t result;
    std::string box; /* empty: no box */
  } cases[] = {
      {"wrong password", "Hi,\r\n" + block + "Bye\r\n", "lily&tiger", MESSAGE_BAD_PASSWORD,
       "Bad message Password!"},
      {"! in the body", damaged, kPassword, MESSAGE_BAD_ARMOR, "Bad ASCII checksum!"},
      {"no block", kLetter, kPassword, MESSAGE_NO_BLOCK, ""},
  };
  MailProcess mail;
  HWND body = OpenMail(&mail, GetParam(), "", true);
  ASSERT_NE(nullptr, body);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SendMessageA(body, WM_SETTEXT, 0, (LPARAM)c.text.c_str());
    ASSERT_EQ(c.text.size(), WindowText(body).size());
    std::vector<MessageBoxSeen> boxes;
    EXPECT_EQ(c.result, DecryptInPlace(body, c.password, &boxes));
    if (c.box.empty())
      EXPECT_TRUE(boxes.empty()) << boxes.size() << " boxes, the first: " << boxes[0].text;
    else
      ExpectOneBox(boxes, c.box);
    EXPECT_TRUE(WindowText(body) == c.text) << "the text changed";
  }
}

INSTANTIATE_TEST_SUITE_P(BodyKinds, CapturedTextKindTest,
                         ::testing::Values(MAIL_BODY_RICHEDIT, MAIL_BODY_EDIT),
                         [](const ::testing::TestParamInfo<MailBodyKind> &info) {
                           return std::string(KindName(info.param));
                         });

/* kolvar.exe of this build. KOLVAR_PROGRAM is its path in the Linux build
   tree, which Wine shows on drive Z:. */
std::string KolvarProgram() {
  std::string path = std::string("Z:") + KOLVAR_PROGRAM;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string TempFile(const char *name) {
  char folder[MAX_PATH];
  DWORD length = GetTempPathA(sizeof folder, folder);
  return std::string(folder, length) + "kolv-captured-" + name;
}

/* Runs kolvar with these arguments, as a user would from a console; its
   exit code (-1 when it did not run or end in time), and what it printed. */
int RunKolvar(const std::string &arguments, std::string *printed) {
  std::string command = "\"" + KolvarProgram() + "\" " + arguments;
  /* A file of its own each time: a console helper that Wine starts with
     the first console program inherits the handle and may hold it on. */
  static int runs = 0;
  std::string outputPath = TempFile(("kolvar-output-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(++runs) + ".txt")
                                        .c_str());
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    *printed = "(no output file: error " + std::to_string(GetLastError()) + ")";
    return -1;
  }
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = start.hStdError = output;
  PROCESS_INFORMATION process = {};
  BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &start, &process);
  CloseHandle(output);
  int code = -1;
  DWORD startError = started ? 0 : GetLastError();
  if (started) {
    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, kStepWait) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &status))
      code = (int)status;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  *printed = TestFileContents(outputPath);
  if (!started) *printed += "(not started: error " + std::to_string(startError) + ")";
  DeleteFileA(outputPath.c_str());
  return code;
}

/* A mail of 100,000 characters read both ways between the program and
   kolvar, byte for byte: the program's block of the first 51,200 with
   the rest behind it decrypts in kolvar, and kolvar's block of those
   51,200 with the same rest behind it decrypts in the mail window. */
TEST_F(CapturedTextTest, OverlongMailReadsBothWaysWithKolvar) {
  const std::string original = MailLikeText(100000, 101, 100000);
  const std::string rest = original.substr(MESSAGE_TEXT_MAX);
  const std::string passwordFile = TempFile("password.txt"), mailFile = TempFile("mail.txt"),
                    plainFile = TempFile("plain.txt"), partFile = TempFile("part.txt"),
                    blockFile = TempFile("part.blk");
  ASSERT_TRUE(WriteTestFile(passwordFile, std::string(kPassword) + "\r\n"));
  MailProcess mail;
  HWND body = OpenMail(&mail, MAIL_BODY_RICHEDIT, original, false);
  ASSERT_NE(nullptr, body);
  std::vector<MessageBoxSeen> questions, boxes;
  ASSERT_EQ(MESSAGE_OK, Capture(body, IDOK, &questions));
  ASSERT_EQ(MESSAGE_TEXT_MAX, capture.end);
  ASSERT_EQ(MESSAGE_OK, PutBack(&boxes));
  const std::string written = WindowText(body);
  ASSERT_GT(written.size(), (size_t)MESSAGE_BUFFER_SIZE);

  std::string printed;
  ASSERT_TRUE(WriteTestFile(mailFile, written));
  EXPECT_EQ(0, RunKolvar("message decrypt --password-file \"" + passwordFile + "\" \"" + mailFile +
                             "\" \"" + plainFile + "\"",
                         &printed))
      << printed;
  EXPECT_TRUE(TestFileContents(plainFile) == original)
      << "kolvar's decryption of the program's mail";

  ASSERT_TRUE(WriteTestFile(partFile, original.substr(0, MESSAGE_TEXT_MAX)));
  EXPECT_EQ(0, RunKolvar("message encrypt --password-file \"" + passwordFile + "\" \"" + partFile +
                             "\" \"" + blockFile + "\"",
                         &printed))
      << printed;
  const std::string kolvarMail = TestFileContents(blockFile) + rest;
  ASSERT_EQ(0u, kolvarMail.find(ARMOR_BEGIN_LINE "\r\n"));
  SendMessageA(body, WM_SETTEXT, 0, (LPARAM)kolvarMail.c_str());
  ASSERT_EQ(MESSAGE_OK, DecryptInPlace(body, kPassword, &boxes));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(WindowText(body) == original) << "the program's decryption of kolvar's block";
  for (const std::string &file : {passwordFile, mailFile, plainFile, partFile, blockFile})
    DeleteFileA(file.c_str());
}

/* A body that keeps fewer characters than it is given never ends up with
   a cut block: its text is put back and the user told. An EDIT control
   applies its limit to EM_REPLACESEL only, so a whole text set with
   WM_SETTEXT goes in complete and stays encrypted. */
TEST_F(CapturedTextTest, TextLimitNeverLeavesACutBlock) {
  const std::string text = NoiseText(600, 11);
  const std::string compressible = MailLikeText(3000, 60, 12);
  enum Step { ENCRYPT_WHOLE, ENCRYPT_SELECTION, DECRYPT };
  struct {
    MailBodyKind kind;
    Step step;
    uint16_t result;
  } cases[] = {
      {MAIL_BODY_RICHEDIT, ENCRYPT_WHOLE, MESSAGE_NOT_TAKEN},
      {MAIL_BODY_RICHEDIT, ENCRYPT_SELECTION, MESSAGE_NOT_TAKEN},
      {MAIL_BODY_RICHEDIT, DECRYPT, MESSAGE_NOT_TAKEN},
      {MAIL_BODY_EDIT, ENCRYPT_SELECTION, MESSAGE_NOT_TAKEN},
      {MAIL_BODY_EDIT, ENCRYPT_WHOLE, MESSAGE_OK},
      {MAIL_BODY_EDIT, DECRYPT, MESSAGE_OK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + " step " + std::to_string(c.step));
    /* The limit holds the original but not what replaces it: a block
       longer than its text, a plain text longer than its block. */
    const std::string original = c.step == DECRYPT ? Block(compressible) : text;
    const std::string replaced = c.step == DECRYPT ? compressible : Block(text);
    ASSERT_LT(original.size() + 100, replaced.size());
    MailProcess mail;
    HWND body = OpenMail(&mail, c.kind, original, c.step == DECRYPT, (int)original.size() + 10);
    ASSERT_NE(nullptr, body);
    std::vector<MessageBoxSeen> boxes;
    uint16_t result;
    if (c.step == DECRYPT) {
      result = DecryptInPlace(body, kPassword, &boxes);
    } else {
      if (c.step == ENCRYPT_SELECTION) SendMessageA(body, EM_SETSEL, 100, 400);
      ASSERT_EQ(MESSAGE_OK, Capture(body));
      result = PutBack(&boxes);
      ReleaseCapturedText(&capture);
    }
    EXPECT_EQ(c.result, result);
    std::string now = WindowText(body);
    if (c.result == MESSAGE_OK) {
      EXPECT_TRUE(boxes.empty());
      uint16_t code = 0;
      EXPECT_EQ(c.step == DECRYPT ? compressible : text,
                c.step == DECRYPT ? now : Decrypted(now, &code));
    } else {
      ExpectOneBox(boxes, ErrorText(MESSAGE_NOT_TAKEN));
      EXPECT_TRUE(now == original) << "the original is back";
    }
  }
}

/* Between the capture and the write-back the control may get another
   text, or its window close; then nothing is written, and the user is
   told. A text too long to armor is told too, and left. */
TEST_F(CapturedTextTest, EncryptionWritesOnlyIntoTheTextItCaptured) {
  const std::string noise = NoiseText(MESSAGE_TEXT_MAX, 5);
  struct {
    const char *name;
    std::string text;
    std::function<void(MailProcess *, HWND)> meanwhile;
    uint16_t result;
    std::string after; /* the text at the end, when the window is still there */
  } cases[] = {
      {"another text set", kLetter,
       [](MailProcess *, HWND body) {
         SendMessageA(body, WM_SETTEXT, 0, (LPARAM) "A reply, typed meanwhile.");
       },
       MESSAGE_TEXT_CHANGED, "A reply, typed meanwhile."},
      {"one character typed", kLetter,
       [](MailProcess *, HWND body) {
         SendMessageA(body, EM_SETSEL, 0, 0);
         SendMessageA(body, EM_REPLACESEL, TRUE, (LPARAM) "x");
       },
       MESSAGE_TEXT_CHANGED, std::string("x") + kLetter},
      {"window closed", kLetter,
       [](MailProcess *mail, HWND) {
         PostMessageA(mail->window, WM_CLOSE, 0, 0);
         WaitUntil([&] { return !IsWindow(mail->window); }, kWait, "the mail window closed");
       },
       MESSAGE_WINDOW_GONE, ""},
      {"too long to armor", noise, [](MailProcess *, HWND) {}, MESSAGE_TOO_LONG_TO_ARMOR, noise},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    MailProcess mail;
    HWND body = OpenMail(&mail, MAIL_BODY_RICHEDIT, c.text, false);
    ASSERT_NE(nullptr, body);
    ASSERT_EQ(MESSAGE_OK, Capture(body));
    c.meanwhile(&mail, body);
    std::vector<MessageBoxSeen> boxes;
    EXPECT_EQ(c.result, PutBack(&boxes));
    ExpectOneBox(boxes, ErrorText(c.result));
    if (c.result != MESSAGE_WINDOW_GONE) {
      EXPECT_TRUE(WindowText(body) == c.after);
    }
    ReleaseCapturedText(&capture);
  }
}

/* The watch timer moves capturedEdit to the message the user brings up
   during a run; the block still goes into the message captured at the
   run's start, and the other one keeps its text. */
TEST_F(CapturedTextTest, BlockGoesToTheMessageCapturedAtTheStart) {
  MailComposition form;
  form.body = kLetter;
  form.caption = "First message";
  HWND first = CreateCompositionWindow(form);
  ASSERT_NE(nullptr, first);
  SetForegroundWindow(first);
  ASSERT_TRUE(WaitUntil([&] { return capturedEdit == MailBodyControl(first); }, kWait,
                        "the first message captured"));
  ASSERT_EQ(MESSAGE_OK, Capture(capturedEdit));

  form.caption = "Second message";
  form.body = "Another message, not to be touched.\r\n";
  form.x = 200;
  HWND second = CreateCompositionWindow(form);
  ASSERT_NE(nullptr, second);
  SetForegroundWindow(second);
  ASSERT_TRUE(WaitUntil([&] { return capturedEdit == MailBodyControl(second); }, kWait,
                        "the second message captured"));
  std::vector<MessageBoxSeen> boxes;
  EXPECT_EQ(MESSAGE_OK, PutBack(&boxes));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(form.body, WindowText(MailBodyControl(second)));
  uint16_t code = 0;
  EXPECT_EQ(kLetter, Decrypted(WindowText(MailBodyControl(first)), &code));
  DestroyWindow(second);
  DestroyWindow(first);
}

/* Nothing captured, or a control whose window is gone: nothing is read or
   written, and no box is shown. */
TEST_F(CapturedTextTest, NothingCapturedDoesNothing) {
  MailReceived form;
  form.text = kLetter;
  HWND gone = CreateReceivedWindow(form);
  ASSERT_NE(nullptr, gone);
  HWND goneBody = MailBodyControl(gone);
  DestroyWindow(gone);
  for (HWND edit : {(HWND) nullptr, goneBody}) {
    SCOPED_TRACE(Describe(edit));
    EXPECT_EQ(MESSAGE_NOT_CAPTURED, CaptureMessageText(edit, toolbar, &capture));
    EXPECT_EQ(nullptr, capture.edit);
    EXPECT_EQ(nullptr, capture.text);
    std::vector<MessageBoxSeen> boxes;
    EXPECT_EQ(MESSAGE_NOT_CAPTURED, PutBack(&boxes));
    EXPECT_EQ(MESSAGE_NOT_CAPTURED, DecryptInPlace(edit, kPassword, &boxes));
    EXPECT_TRUE(boxes.empty());
    ReleaseCapturedText(&capture);
    ReleaseCapturedText(&capture);
  }
}

}  // namespace
