// What a session in an 8-bit (or legacy) character set does with a text that set cannot hold,
// whatever the driver: the text is refused naming the character and the set (353; 354 naming the
// parameter too, for a parameter's value), and its row is not stored; what the set holds is stored
// exactly.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "RtlString.h"
#include "uQXTestCode_fixture.h"
#include "uQXTestCommand_fixture.h"

namespace QuonixTest {

struct TQXTestSetCase {
  const char16_t* Set;        // the session's character set, as the connection names it
  Quonix::String Held;        // a text the set holds (beyond ASCII)
  Quonix::String Refused;     // a text with one character the set does not hold
  const char16_t* Character;  // that character, as the error names it ("U+0436")
  const char16_t* SetName;    // the set, as the error names it
};

// Runs the case's statements on ATable (ID INTEGER, V a text column that holds any character)
// through ASession; AStored answers ATable's rows as "ID|V" in ID order, read through a session
// that holds every character. AParamsRefused: whether parameters go through the session's set
// (a driver may send them in a set of their own, which the server then converts).
inline void QXTestTextTheSetCannotHold(Quonix::IQXPhysConnection* ASession, const Quonix::String& ATable,
                                       const TQXTestSetCase& ACase, bool AParamsRefused,
                                       const std::function<std::vector<Quonix::String>()>& AStored) {
  using namespace Quonix;
  using EA = TQXErrorAction;
  // AParam: the parameter whose value holds the character; nullptr for the SQL text.
  auto expectRefused = [&](const std::function<void()>& AAction, const char16_t* AParam) {
    String message;
    EXPECT_EQ(QXCode(AAction, message), AParam ? 354 : 353);
    EXPECT_NE(message.find(String(u"[") + ACase.Character + u"]"), String::npos) << Utf8Encode(message);
    EXPECT_NE(message.find(String(u"[") + ACase.SetName + u"]"), String::npos) << Utf8Encode(message);
    const size_t of = message.find(u"] of [");
    EXPECT_EQ(of != String::npos, AParam != nullptr) << Utf8Encode(message);
    if (AParam && of != String::npos) {
      const String item = message.substr(of + 6, message.find(u']', of + 6) - of - 6);
      EXPECT_NE(UpperCase(item).find(AParam), String::npos) << Utf8Encode(message);
    }
  };
  auto insert = [&](const String& AValues) {
    return QXCommand(ASession, u"INSERT INTO " + ATable + u" (ID, V) VALUES (" + AValues + u")");
  };
  // Literals in the SQL text.
  expectRefused([&] { insert(u"1, '" + ACase.Refused + u"'")->Execute(1, 0, true); }, nullptr);
  insert(u"2, '" + ACase.Held + u"'")->Execute(1, 0, true);
  // One row by parameters.
  IPtr<IQXPhysCommand> one = insert(u":ID, :V");
  one->GetParams()->ParamByName(u"ID")->SetAsInteger(3);
  one->GetParams()->ParamByName(u"V")->SetAsString(ACase.Held);
  one->Execute(1, 0, true);
  IPtr<IQXPhysCommand> wide = insert(u":ID, :V");
  wide->GetParams()->ParamByName(u"ID")->SetAsInteger(4);
  wide->GetParams()->ParamByName(u"V")->SetAsWideString(ACase.Refused);
  if (AParamsRefused)
    expectRefused([&] { wide->Execute(1, 0, true); }, u"V");
  else
    wide->Execute(1, 0, true);
  // An array: the refused row goes to the error handler as its own, skipped there; the others
  // are stored.
  constexpr int CRows = 5, CBad = 2;
  IPtr<IQXPhysCommand> array = insert(u":ID, :V");
  TQXParams* params = array->GetParams();
  params->SetArraySize(CRows);
  for (int i = 0; i < CRows; ++i) {
    params->ParamByName(u"ID")->SetAsIntegers(i, 10 + i);
    params->ParamByName(u"V")->SetAsStrings(i, i == CBad ? ACase.Refused : ACase.Held + IntToStr(i));
  }
  IPtr<TQXTestRowErrorHandler> skip(new TQXTestRowErrorHandler());
  skip->Answer = [](int) { return EA::eaSkip; };
  array->SetErrorHandler(skip.Get());
  array->Execute(CRows, 0, true);
  EXPECT_EQ(skip->Rows, AParamsRefused ? std::vector<int>{CBad} : std::vector<int>{});
  // An array whose SQL text holds the refused literal: no row is stored.
  IPtr<IQXPhysCommand> literal = insert(u":ID, '" + ACase.Refused + u"'");
  literal->GetParams()->SetArraySize(3);
  for (int i = 0; i < 3; ++i) literal->GetParams()->ParamByName(u"ID")->SetAsIntegers(i, 20 + i);
  IPtr<TQXTestRowErrorHandler> fail(new TQXTestRowErrorHandler());
  fail->Answer = [](int) { return EA::eaFail; };
  literal->SetErrorHandler(fail.Get());
  expectRefused([&] { literal->Execute(3, 0, true); }, nullptr);

  std::vector<String> expected = {u"2|" + ACase.Held, u"3|" + ACase.Held};
  if (!AParamsRefused) expected.push_back(u"4|" + ACase.Refused);
  for (int i = 0; i < CRows; ++i)
    if (i != CBad || !AParamsRefused)
      expected.push_back(IntToStr(10 + i) + u"|" + (i == CBad ? ACase.Refused : ACase.Held + IntToStr(i)));
  const std::vector<String> stored = AStored();
  std::vector<std::string> want, got;
  for (const String& s : expected) want.push_back(Utf8Encode(s));
  for (const String& s : stored) got.push_back(Utf8Encode(s));
  EXPECT_EQ(got, want);
}

}  // namespace QuonixTest
