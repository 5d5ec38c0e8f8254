// The SQL preprocessor: turns the SQL text an application wrote into the text one database
// accepts, and learns from it what the rest of the system needs to know.
//
// One left-to-right pass over the source creates the parameters and macros the text mentions,
// substitutes macros, rewrites parameter markers into the database's marker style, renders the
// escape sequences in curly braces through the connection's dialect, keeps or drops conditional
// blocks and normalises line ends. A second pass over the result finds the command kind, the
// object after FROM and the positions of VALUES and ORDER BY. Positions are 1-based indexes of
// UTF-16 characters in Destination.
//
// Use: set the properties, call Execute, read the results; Init resets the object for another
// text. A pass over a macro's value or over a derived table runs inside Execute. The text is
// outside input: every text ends in a Destination or in a coded error (the preprocessor's 307,
// 321, 322, 323, the dialect's 327, 331, 332); only a macro whose value its data type cannot
// render raises that conversion error of its own. Macro expansion and nesting are bounded (the
// C_QX_Prep* limits below, error 322), so neither a self-referring macro nor deeply nested
// escapes, conditional blocks or derived tables can exhaust the stack or the memory.
//
// A preprocessor is used by one thread at a time. It does not own the lists it is given; the
// parameter list is bracketed by BeginUpdate/EndUpdate while parameters are created, and the
// bracket is closed on failure too (the lists keep what was created before an error).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "uQXPhysIntf.h"
#include "uQXStanParam.h"

namespace Quonix {

QX_ENUM(TQXPhysPreprocessorInstr, piCreateParams, piCreateMacros, piExpandParams, piExpandMacros, piExpandEscapes,
        piParseSQL, piTransformQuestions, piTransformEOLs)
using TQXPhysPreprocessorInstrs = TQXSet<TQXPhysPreprocessorInstr>;

// Macro values expanded within macro values, at most this deep.
inline constexpr int C_QX_PrepMaxMacroDepth = 64;
// Escapes within escape arguments, conditional blocks within conditional blocks and derived
// tables within derived tables, at most this deep together (macro values count where they are used).
inline constexpr int C_QX_PrepMaxNestingDepth = 64;
// Characters of macro values and references one Execute may substitute, at every depth together.
// It stops a macro list whose values refer to each other many times over from growing the text
// without end.
inline constexpr int64_t C_QX_PrepMaxMacroText = int64_t{16} * 1024 * 1024;

// A parameter marker the preprocessor wrote into Destination.
struct TQXPhysParamMarker {
  int Pos = 0;     // 1-based position of its first character
  int Length = 0;  // its characters
  // The parameter number it stands for: what a numbered marker ("$3", ":3", "?3") shows; for a
  // "?" or a named marker the 1-based index of its parameter in the list (0 when there is none).
  int Param = 0;
};
using TQXPhysParamMarkers = std::vector<TQXPhysParamMarker>;

// What the parse of one text found up to its VALUES keyword (an INSERT's, say), kept by its
// holder from one Execute to the next: a later text that starts with the same characters up to
// there, for the same dialect, is parsed on from that point, as a script's INSERTs of other
// literals are. Filled and read by the parse alone.
struct TQXPhysParseMemo {
  // The dialect (only compared: its command kinds follow from the words alone), its kind and name
  // quotes.
  const void* Meta = nullptr;
  TQXRDBMSKind Kind = TQXRDBMSKind::mkUnknown;
  String Quotes;
  bool IntoSeen = false;
  String Head;  // the text up to the end of VALUES; empty: nothing kept
  // What the parse had found when it reached the end of Head.
  TQXPhysCommandKind CommandKind = TQXPhysCommandKind::skUnknown;
  String FromValue;
  bool FromSeen = false;
  int OrderByPos = 0;
  int ValuesPos = 0;
};

class TQXPhysPreprocessor {
 public:
  TQXPhysPreprocessor();
  ~TQXPhysPreprocessor();
  TQXPhysPreprocessor(const TQXPhysPreprocessor&) = delete;
  TQXPhysPreprocessor& operator=(const TQXPhysPreprocessor&) = delete;

  // Resets every result (the limits to -1).
  void Init();
  // Processes Source into Destination and the results. A list that an instruction needs and that
  // is not set is a programming error (assertion): Params for piCreateParams and piExpandParams,
  // MacrosUpd for piCreateMacros, MacrosRead for piExpandMacros, ConnMetadata for piExpandEscapes
  // and piParseSQL.
  void Execute();

  // --- set by the caller

  // Where the parse keeps what it found for the next text (none: each text is parsed whole).
  void SetParseMemo(TQXPhysParseMemo* AValue) { FParseMemo = AValue; }

  // The dialect of the target connection. Without one, names are never quoted, markers keep the
  // named style ":NAME" and line ends become CR LF.
  IQXPhysConnectionMetadata* GetConnMetadata() const { return FConnMetadata.Get(); }
  void SetConnMetadata(IQXPhysConnectionMetadata* AValue) { FConnMetadata = AValue; }
  const String& GetSource() const { return FSource; }
  void SetSource(const String& AValue) { FSource = AValue; }
  TQXParams* GetParams() const { return FParams; }
  void SetParams(TQXParams* AValue) { FParams = AValue; }
  // Receives the macros the text names (piCreateMacros).
  TQXMacros* GetMacrosUpd() const { return FMacrosUpd; }
  void SetMacrosUpd(TQXMacros* AValue) { FMacrosUpd = AValue; }
  // Gives the values that replace the macro references (piExpandMacros).
  TQXMacros* GetMacrosRead() const { return FMacrosRead; }
  void SetMacrosRead(TQXMacros* AValue) { FMacrosRead = AValue; }
  TQXPhysPreprocessorInstrs GetInstrs() const { return FInstrs; }
  void SetInstrs(TQXPhysPreprocessorInstrs AValue) { FInstrs = AValue; }
  // The caller is a component being designed: new parameters are input parameters.
  bool GetDesignMode() const { return FDesignMode; }
  void SetDesignMode(bool AValue) { FDesignMode = AValue; }

  // --- results of Execute

  const String& GetDestination() const { return FDestination; }
  // skUnknown when the text was not parsed or has no word.
  TQXPhysCommandKind GetSQLCommandKind() const { return FSQLCommandKind; }
  // The object after FROM of a SELECT, as written; of a derived table, the inner SELECT's.
  const String& GetSQLFromValue() const { return FSQLFromValue; }
  // 1-based positions in Destination; 0 when absent.
  int GetSQLOrderByPos() const { return FSQLOrderByPos; }
  int GetSQLValuesPos() const { return FSQLValuesPos; }
  int GetSQLValuesPosEnd() const { return FSQLValuesPosEnd; }
  // The parameter markers written into Destination (piExpandParams), in text order. Markers only
  // outside string literals, comments and quoted names; a marker inside an escape is found again
  // in the escape's rendering, and one the dialect does not write as it was is left out.
  const TQXPhysParamMarkers& GetParamMarkers() const { return FParamMarkers; }
  // From a {LIMIT(skip, rows)} or {LIMIT(rows)} escape; -1 when none.
  int GetSQLLimitSkip() const { return FSQLLimitSkip; }
  int GetSQLLimitRows() const { return FSQLLimitRows; }

  // ":" and the name of the parameter with 1-based index AIndex, as a named marker writes it: a
  // name as long as AMaxLength or longer (0: no limit) is cut to one character below it and ends
  // in "_" and the index. The Oracle wrapper names the bind variables of its PL/SQL blocks with
  // it, so that a block, the markers of a text and the binds of a command name one parameter alike.
  static String MarkerText(const String& AName, int AMaxLength, int AIndex);

 private:
  IPtr<IQXPhysConnectionMetadata> FConnMetadata;
  String FSource;
  TQXParams* FParams = nullptr;
  TQXMacros* FMacrosUpd = nullptr;
  TQXMacros* FMacrosRead = nullptr;
  TQXPhysPreprocessorInstrs FInstrs;
  bool FDesignMode = false;
  TQXPhysParseMemo* FParseMemo = nullptr;

  String FDestination;
  TQXPhysCommandKind FSQLCommandKind = TQXPhysCommandKind::skUnknown;
  String FSQLFromValue;
  int FSQLOrderByPos = 0;
  int FSQLValuesPos = 0;
  int FSQLValuesPosEnd = 0;
  int FSQLLimitSkip = -1;
  int FSQLLimitRows = -1;
  TQXPhysParamMarkers FParamMarkers;
};

// --- multi-row INSERT

// The markers of AMarkers that lie in the row of a VALUES clause: after the keyword at the 1-based
// position AValuesPos, up to the ")" at the 1-based position AValuesPosEnd that closes the row.
TQXPhysParamMarkers QXValuesRowMarkers(const TQXPhysParamMarkers& AMarkers, int AValuesPos, int AValuesPosEnd);

// Appends the marker AMarker of row ARow (from 0) of a multi-row VALUES clause to AOut.
using TQXPhysRowMarkerWriter = std::function<void(String& AOut, int ARow, const TQXPhysParamMarker& AMarker)>;

// The text of one INSERT of ARows rows (1 or more) made from the one-row INSERT ASQL: the text up
// to the VALUES keyword, the row written ARows times separated by ",", each marker in it written
// by AWriteMarker, and the rest of the text. AValuesPos, AValuesPosEnd and AMarkers are those the
// preprocessor gave for ASQL (AMarkers may hold the markers outside the row too). Text in the row
// other than markers (literals with "$1" or "?" in them included) is copied as it is.
String QXRepeatValuesRow(StringView ASQL, int AValuesPos, int AValuesPosEnd, const TQXPhysParamMarkers& AMarkers,
                         int ARows, const TQXPhysRowMarkerWriter& AWriteMarker);

}  // namespace Quonix
