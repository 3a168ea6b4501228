// The program's entry.
#include "app/Program.h"

#include "app/About.h"
#include "app/Main.h"
#include "app/ProgramPicture.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Gdi.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Sync.h"

namespace {
TMn* Mn = nullptr;
}  // namespace

int RunProgram() {
  // The application object comes first: it is what shows a message box on screen
  // (without it the box is answered unseen).
  Application->Initialize();
  // Made and tested in one step: of two starts at the same moment exactly one makes
  // the mutex, and the other finds that it exists.
  const HANDLE mutex = CreateMutex(nullptr, TRUE, kInstanceMutexName);
  if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    Application->MessageBox(kAlreadyRunning, "Larkspool", MB_OK);
    return 0;
  }
  try {
    Application->SetTitle("Larkspool");
    // The program's icon, which its main window carries (where a program file holds
    // it as a resource, it is drawn here).
    Application->GetIcon()->SetHandle(MakeProgramIcon(GetSystemMetrics(SM_CXICON)));
    Application->CreateForm(Mn);
    Application->CreateForm(About);
    Application->CreateForm(Form1);
    Application->Run();
  } catch (Exception& e) {
    Application->ShowException(&e);
  }
  // The forms end with the loop, in the order they were made, while everything
  // they use is still there (not among the program's last static clean-ups).
  delete Mn;
  Mn = nullptr;
  delete About;
  About = nullptr;
  delete Form1;
  Form1 = nullptr;
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return 0;
}
