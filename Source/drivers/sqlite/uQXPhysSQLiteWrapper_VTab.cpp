// Virtual tables: the engine's module callbacks and the objects they call.
#include <algorithm>
#include <cstring>

#include "uQXPhysSQLiteWrapper_Internal.h"

namespace Quonix {

// ---------------------------------------------------------------------------------------------
// Protected calls

int TSQLiteVObject::CaughtCode() {
  // Rethrows the exception being handled so that its type picks the result code. It must therefore
  // run inside a catch block: with no exception in flight, throw; ends the program.
  try {
    throw;
  } catch (const ESQLiteNativeException& e) {
    // The engine's own code wins when there is one. A code of 0 is SQLITE_OK and would report the
    // failure as a success, so it becomes SQLITE_ERROR.
    const int code = e.GetErrorCount() > 0 ? e.GetErrors(0)->GetErrorCode() : 0;
    return code != 0 ? code : SQLITE_ERROR;
  } catch (const EQXDBEngineException& e) {
    switch (e.GetKind()) {
      case TQXCommandExceptionKind::ekRecordLocked: return SQLITE_LOCKED;
      case TQXCommandExceptionKind::ekUKViolated:
      case TQXCommandExceptionKind::ekFKViolated: return SQLITE_CONSTRAINT;
      case TQXCommandExceptionKind::ekCmdAborted: return SQLITE_INTERRUPT;
      default: return SQLITE_ERROR;
    }
  } catch (...) {
    return SQLITE_ERROR;
  }
}

// Runs one callback body and turns an exception into a result code, because a C++ exception must
// not unwind through the engine's C frames. The code also stays in FResult, which FindFunction
// reads after the call.
template <class F>
int TSQLiteVObject::Protect(F&& ACall) {
  FResult = SQLITE_OK;
  try {
    ACall();
  } catch (...) {
    FResult = CaughtCode();
    // Taken while the caught exception is still current, before Error runs code that may throw and
    // catch on its own.
    const String msg = detail::SQLiteCaughtMessage();
    try {
      Error(msg);
    } catch (...) {
      // A failing error report leaves the code alone.
    }
  }
  return FResult;
}

// ---------------------------------------------------------------------------------------------
// The engine's entries

struct TSQLiteVEntries {
  // The cast relies on the engine's struct lying at the start of QXsqlite3_vtab: the engine is
  // given the address of pVTab and hands the same address back. The result may be null, which the
  // callers test.
  static TSQLiteVTable* Table(sqlite3_vtab* AVTab) { return reinterpret_cast<QXsqlite3_vtab*>(AVTab)->pQXTable; }
  static TSQLiteVCursor* Cursor(sqlite3_vtab_cursor* ACur) {
    return reinterpret_cast<QXsqlite3_vtab_cursor*>(ACur)->pQXCursor;
  }

  // The declaration of the table's columns. Names come from the table (a dataset's field names,
  // say) and are quoted, so that no name can change the declaration.
  static AnsiString Declaration(const TSQLiteVColDefs& ACols) {
    // Builds the text for sqlite3_declare_vtab. A quote inside a name is doubled: a column a"b of
    // type INTEGER gives CREATE TABLE V("a""b" INTEGER). The data type is added as it stands,
    // without quoting.
    String decl = u"CREATE TABLE V(";
    for (size_t i = 0; i < ACols.size(); ++i) {
      if (i) decl += u", ";
      decl += u'"';
      for (char16_t c : ACols[i].FName) decl += c == u'"' ? String(u"\"\"") : String(1, c);
      decl += u"\" ";
      decl += ACols[i].FDataType;
      if (ACols[i].FHidden) decl += u" HIDDEN";
    }
    decl += u")";
    return Utf8Encode(decl);
  }

  // Shared body of xCreate and xConnect. The table stays owned by the local pointer until the
  // engine has accepted its declaration; a failure before that deletes it, leaves *AVTab null and
  // passes the message out through AErr.
  static int CreateOrConnect(sqlite3* ADB, void* AAux, int AArgc, const char* const* AArgv, sqlite3_vtab** AVTab,
                             char** AErr, bool ACreate) {
    auto* module = static_cast<TSQLiteVModule*>(AAux);
    *AVTab = nullptr;
    std::unique_ptr<TSQLiteVTable> table;
    int rc = SQLITE_OK;
    String message;
    try {
      // The database is looked up from the handle of this call and stored in the module, since the
      // error path below needs it for the message.
      TSQLiteDatabase* db = module->FLib->dbH2dbObj(ADB);
      module->FDatabase = db;
      TSQLiteVArgs args;
      // The engine passes the module name, the database name and the table name first, then the
      // arguments written in the USING clause.
      for (int i = 0; i < AArgc; ++i) args.push_back(Utf8Decode(AArgv[i]));
      try {
        table.reset(ACreate ? module->VTabCreate(args) : module->VTabConnect(args));
      } catch (const EQXException& e) {
        // Only this one error code during a DROP statement gets the placeholder. Any other failure
        // is rethrown to the outer handler and reported.
        TSQLiteStatement* stmt = db->GetCurStatement();
        if (e.GetQXCode() != 1651 || !stmt || !stmt->GetIsDrop()) throw;
        // The source of the table is gone: a placeholder lets the DROP TABLE remove it.
        module->FLib->Fsqlite3_declare_vtab(ADB, "CREATE TABLE V(x CHAR(1))");
        *AVTab = &module->FDummyVTab.pVTab;
        return SQLITE_OK;
      }
      QX_ASSERT(table != nullptr);
      table->FrTab.pQXModule = module;
      table->FrTab.pQXTable = table.get();
      const TSQLiteVColDefs cols = table->DescribeColumns();
      // Two slots more than the columns, because an update passes the old and the new rowid ahead
      // of the values. With 3 columns there are 5 slots: 0 and 1 for the rowids, 2 to 4 for the
      // columns.
      table->AllocColumns(static_cast<int>(cols.size()) + 2);
      const AnsiString decl = Declaration(cols);
      db->Check(module->FLib->Fsqlite3_declare_vtab(ADB, decl.c_str()));
      *AVTab = &table.release()->FrTab.pVTab;
      return SQLITE_OK;
    } catch (...) {
      rc = TSQLiteVObject::CaughtCode();
      message = detail::SQLiteCaughtMessage();
    }
    // Deleting the table also takes it off the database's list of tables. The code and the message
    // were saved above, so nothing here depends on it any more.
    table.reset();
    if (module->FDatabase) module->FDatabase->msg2putf8(message, *AErr);
    return rc;
  }
  static int Create(sqlite3* ADB, void* AAux, int AArgc, const char* const* AArgv, sqlite3_vtab** AVTab,
                    char** AErr) {
    return CreateOrConnect(ADB, AAux, AArgc, AArgv, AVTab, AErr, true);
  }
  static int Connect(sqlite3* ADB, void* AAux, int AArgc, const char* const* AArgv, sqlite3_vtab** AVTab,
                     char** AErr) {
    return CreateOrConnect(ADB, AAux, AArgc, AArgv, AVTab, AErr, false);
  }

  // Translates the engine's plan request into FConstraints and FOrderBys, asks the table for a
  // plan, and copies the answer back. Slot i matches aConstraint[i] throughout, so skipped
  // constraints keep their place instead of closing up.
  static int BestIndex(sqlite3_vtab* AVTab, sqlite3_index_info* AInfo) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return SQLITE_OK;
    return t->Protect([&] {
      auto& cons = t->FConstraints;
      auto& ords = t->FOrderBys;
      // AllocColumns sizes these lists by column, but a query can bring more terms than that. A
      // table of one column starts with 3 slots; four conditions on that column grow the list to
      // 4.
      if (cons.size() < size_t(AInfo->nConstraint)) cons.resize(size_t(AInfo->nConstraint));
      if (ords.size() < size_t(AInfo->nOrderBy)) ords.resize(size_t(AInfo->nOrderBy));
      // The lists are reused between calls, so every slot is reset; otherwise a skipped constraint
      // would show the column and operator of an earlier plan.
      for (auto& c : cons) c = TSQLiteVConstraint();
      for (int i = 0; i < AInfo->nConstraint; ++i) {
        const auto& ec = AInfo->aConstraint[i];
        if (!ec.usable) continue;
        // Only these operators are passed on; any other (LIKE, GLOB, NE, IS, LIMIT, function
        // constraints, ...) stays unused, so the engine checks it itself.
        TSQLiteVConstraintOp op;
        switch (ec.op) {
          case SQLITE_INDEX_CONSTRAINT_EQ: op = TSQLiteVConstraintOp::coEqual; break;
          case SQLITE_INDEX_CONSTRAINT_GT: op = TSQLiteVConstraintOp::coGreater; break;
          case SQLITE_INDEX_CONSTRAINT_LE: op = TSQLiteVConstraintOp::coLessOrEqual; break;
          case SQLITE_INDEX_CONSTRAINT_LT: op = TSQLiteVConstraintOp::coLess; break;
          case SQLITE_INDEX_CONSTRAINT_GE: op = TSQLiteVConstraintOp::coGreaterOrEqual; break;
          case SQLITE_INDEX_CONSTRAINT_MATCH: op = TSQLiteVConstraintOp::coMatch; break;
          // This continue leaves the switch and moves the for loop on, so op is never read without
          // a value.
          default: continue;
        }
        cons[size_t(i)].FColumn = ec.iColumn;
        cons[size_t(i)].FOp = op;
      }
      for (size_t i = 0; i < ords.size(); ++i)
        if (int(i) < AInfo->nOrderBy)
          ords[i] = {AInfo->aOrderBy[i].iColumn, AInfo->aOrderBy[i].desc != 0};
        else
          ords[i] = TSQLiteVOrderBy();
      int idxNum = 0;
      String idxStr;
      bool ordered = false, used = false;
      double cost = 0;
      t->VTabBestIndex(idxNum, idxStr, ordered, used, cost);
      // With neither flag set, AInfo keeps the values the engine put there: no constraint is
      // passed to the filter, and the engine checks and sorts the rows itself.
      if (!ordered && !used) return;
      for (int i = 0; i < AInfo->nConstraint; ++i) {
        // A slot left unused by the translation cannot be handed to the filter.
        const bool mapped = cons[size_t(i)].FColumn != int(C_QX_SQLiteUndefRowid);
        // The engine counts these from 1, and 0 means not passed. A constraint given 1 arrives in
        // Filter as AArgv[0] and is read from FInputs[0].
        AInfo->aConstraintUsage[i].argvIndex = mapped ? cons[size_t(i)].FArgvIndex : 0;
        // Omit tells the engine it need not test the condition again, so a table may set it only
        // when its filter applies the condition exactly.
        AInfo->aConstraintUsage[i].omit = mapped && cons[size_t(i)].FOmit;
      }
      AInfo->idxNum = idxNum;
      if (!idxStr.empty()) {
        t->FDatabase->msg2putf8(idxStr, AInfo->idxStr);
        // Hands the string over to the engine, which releases it with its own free function; it
        // must not be freed here.
        AInfo->needToFreeIdxStr = 1;
      }
      AInfo->orderByConsumed = ordered ? 1 : 0;
      AInfo->estimatedCost = cost;
    });
  }

  static int Disconnect(sqlite3_vtab* AVTab) {
    // Takes the table back from the engine. It is deleted when this function returns, after
    // Protect has finished using it, whether or not the callback threw.
    std::unique_ptr<TSQLiteVTable> t(Table(AVTab));
    if (!t) return SQLITE_OK;
    return t->Protect([&] { t->VTabDisconnect(); });
  }

  static int Destroy(sqlite3_vtab* AVTab) {
    std::unique_ptr<TSQLiteVTable> t(Table(AVTab));
    if (!t) return SQLITE_OK;
    return t->Protect([&] {
      // Cursors still open are closed now and freed by the engine's close later.
      const std::vector<TSQLiteVCursor*> cursors = t->FCursors;
      for (TSQLiteVCursor* c : cursors) {
        // Cleared before the close, so that the engine's later Close only frees the object and
        // does not call VTabClose a second time.
        c->FActive = false;
        try {
          t->VTabClose(c);
        } catch (...) {
          c->Detach();
          throw;
        }
        c->Detach();
      }
      t->VTabDestroy();
    });
  }

  static int Open(sqlite3_vtab* AVTab, sqlite3_vtab_cursor** ACursor) {
    TSQLiteVTable* t = Table(AVTab);
    *ACursor = nullptr;
    if (!t) return SQLITE_ERROR;
    return t->Protect([&] {
      // The pointer owns the cursor until its links and columns are ready. The release below gives
      // it to the engine, and Close takes it back.
      std::unique_ptr<TSQLiteVCursor> c(t->VTabOpen());
      QX_ASSERT(c != nullptr);
      c->FrCursor.pQXModule = t->FModule;
      c->FrCursor.pQXTable = t;
      c->FrCursor.pQXCursor = c.get();
      // One slot for each declared column, without the two rowid slots, so the engine's column
      // number indexes the cursor's outputs directly.
      c->AllocColumns(t->GetCount());
      *ACursor = &c.release()->FrCursor.pCursor;
    });
  }

  static int Close(sqlite3_vtab_cursor* ACursor) {
    // The cursor is freed on every path out of here. VTabClose is called only while the cursor is
    // active and its table still exists; after Destroy neither holds.
    std::unique_ptr<TSQLiteVCursor> c(Cursor(ACursor));
    if (!c) return SQLITE_OK;
    if (!c->FActive || !c->FTable) return SQLITE_OK;
    c->FActive = false;
    TSQLiteVTable* t = c->FTable;
    return t->Protect([&] { t->VTabClose(c.get()); });
  }

  static int Filter(sqlite3_vtab_cursor* ACursor, int AIdxNum, const char* AIdxStr, int AArgc,
                    sqlite3_value** AArgv) {
    TSQLiteVCursor* c = Cursor(ACursor);
    return c->Protect([&] {
      // The number of filter arguments follows the constraints chosen in BestIndex, not the
      // columns, so it can exceed the slots made in Open. The list only grows here.
      if (int(c->FInputs.size()) < AArgc) c->AllocColumns(AArgc);
      for (int i = 0; i < AArgc; ++i) c->FInputs[size_t(i)]->SetHandle(AArgv[i]);
      c->VTabFilter(AIdxNum, AIdxStr ? Utf8Decode(AIdxStr) : String());
    });
  }

  static int Next(sqlite3_vtab_cursor* ACursor) {
    TSQLiteVCursor* c = Cursor(ACursor);
    return c->Protect([&] { c->VTabNext(); });
  }

  static int Eof(sqlite3_vtab_cursor* ACursor) {
    TSQLiteVCursor* c = Cursor(ACursor);
    bool eof = false;
    c->Protect([&] { eof = c->VTabEof(); });
    return eof ? 1 : 0;
  }

  static int Column(sqlite3_vtab_cursor* ACursor, sqlite3_context* AContext, int AIndex) {
    TSQLiteVCursor* c = Cursor(ACursor);
    return c->Protect([&] {
      // The output must be tied to this call's context before VTabColumn writes to it. A column
      // for which nothing is written reads as NULL.
      c->GetColsOUT(AIndex)->SetHandle(AContext);
      c->VTabColumn(AIndex);
    });
  }

  static int Rowid(sqlite3_vtab_cursor* ACursor, sqlite3_int64* ARowid) {
    TSQLiteVCursor* c = Cursor(ACursor);
    return c->Protect([&] {
      // A local copy, so that *ARowid changes only when VTabRowid returns without an exception.
      int64_t rowid = *ARowid;
      c->VTabRowid(rowid);
      *ARowid = rowid;
    });
  }

  // One entry serves all three changes. A single argument deletes the row with that rowid; a null
  // first argument inserts; anything else updates the row named by the first argument. Column
  // values start at the third argument.
  static int Update(sqlite3_vtab* AVTab, int AArgc, sqlite3_value** AArgv, sqlite3_int64* ARowid) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return SQLITE_ERROR;
    return t->Protect([&] {
      if (int(t->FInputs.size()) < AArgc) t->AllocColumns(AArgc);
      for (int i = 0; i < AArgc; ++i) t->FInputs[size_t(i)]->SetHandle(AArgv[i]);
      TSQLiteInput* oldId = t->FInputs[0].get();
      if (AArgc == 1) return t->VTabDelete(oldId->GetAsInteger());
      TSQLiteInput* newId = t->FInputs[1].get();
      if (oldId->GetIsNull()) {
        // A null new rowid means the statement gave none, so the table gets the undefined marker.
        // Whatever rowid holds after the insert goes back to the engine.
        int64_t rowid = newId->GetIsNull() ? C_QX_SQLiteUndefRowid : newId->GetAsInteger();
        t->VTabInsert(rowid);
        *ARowid = rowid;
      } else {
        t->VTabUpdate(oldId->GetAsInteger(), newId->GetIsNull() ? C_QX_SQLiteUndefRowid : newId->GetAsInteger());
      }
    });
  }

  // The method is a template argument rather than a parameter, so each instance is a plain
  // function whose address fits the engine's C table of callbacks.
  template <void (TSQLiteVTable::*M)()>
  static int Call(sqlite3_vtab* AVTab) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return SQLITE_OK;
    return t->Protect([&] { (t->*M)(); });
  }
  template <void (TSQLiteVTable::*M)(int)>
  static int CallIndex(sqlite3_vtab* AVTab, int AIndex) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return SQLITE_OK;
    return t->Protect([&] { (t->*M)(AIndex); });
  }

  static int FindFunction(sqlite3_vtab* AVTab, int AArgs, const char* AName, TSQLiteVFunction* AFunc, void** AArg) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return 0;
    bool found = false;
    t->Protect([&] {
      TSQLiteVFunction func = nullptr;
      void* arg = nullptr;
      found = t->VTabFindFunction(AArgs, Utf8Decode(AName), func, arg);
      if (found) {
        *AFunc = func;
        *AArg = arg;
      }
    });
    // This callback answers found or not found, not with a result code. An exception after found
    // was set must still count as not found, hence the test of FResult.
    return found && t->FResult == SQLITE_OK ? 1 : 0;
  }

  static int Rename(sqlite3_vtab* AVTab, const char* AName) {
    TSQLiteVTable* t = Table(AVTab);
    if (!t) return SQLITE_OK;
    return t->Protect([&] { t->VTabRename(Utf8Decode(AName)); });
  }

  static void Fill(sqlite3_module& AModule) {
    // Version 2: savepoint, release and rollback-to reach the table too.
    AModule.iVersion = 2;
    AModule.xCreate = Create;
    AModule.xConnect = Connect;
    AModule.xBestIndex = BestIndex;
    AModule.xDisconnect = Disconnect;
    AModule.xDestroy = Destroy;
    AModule.xOpen = Open;
    AModule.xClose = Close;
    AModule.xFilter = Filter;
    AModule.xNext = Next;
    AModule.xEof = Eof;
    AModule.xColumn = Column;
    AModule.xRowid = Rowid;
    AModule.xUpdate = Update;
    AModule.xBegin = Call<&TSQLiteVTable::VTabBegin>;
    AModule.xSync = Call<&TSQLiteVTable::VTabSync>;
    AModule.xCommit = Call<&TSQLiteVTable::VTabCommit>;
    AModule.xRollback = Call<&TSQLiteVTable::VTabRollback>;
    AModule.xFindFunction = FindFunction;
    AModule.xRename = Rename;
    AModule.xSavepoint = CallIndex<&TSQLiteVTable::VTabSavepoint>;
    AModule.xRelease = CallIndex<&TSQLiteVTable::VTabRelease>;
    AModule.xRollbackTo = CallIndex<&TSQLiteVTable::VTabRollbackTo>;
  }
};

// ---------------------------------------------------------------------------------------------
// Modules

void TSQLiteLib::InstallModules(TSQLiteDatabase* ADatabase) {
  // Nothing is kept here: the TSQLiteVModule constructor registers the module and adds it to the
  // database's list.
  for (const auto& m : QXExtensionManager()->GetModules()) m.Class->Create(m.Name, ADatabase);
}

TSQLiteVModule::TSQLiteVModule(const String& AName, TSQLiteDatabase* ADatabase)
    : FLib(ADatabase->GetLib()), FDatabase(ADatabase), FName(AName) {
  TSQLiteVEntries::Fill(FModule);
  // Only the module is set, no table. Entries that meet a null table return early: Disconnect and
  // Destroy report success, while Open and Update report an error.
  FDummyVTab.pQXModule = this;
  const AnsiString name = Utf8Encode(AName);
  // The engine keeps the address of FModule and passes this back as AAux in CreateOrConnect, so
  // the object must neither move nor go away while it is registered. It joins the list below only
  // after registration succeeded.
  ADatabase->Check(FLib->Fsqlite3_create_module(ADatabase->GetDBHandle(), name.c_str(), &FModule, this));
  ADatabase->GetVModules().emplace_back(this);
}

// ---------------------------------------------------------------------------------------------
// Inputs and outputs

TSQLiteVTableDef::~TSQLiteVTableDef() = default;

TSQLiteInput* TSQLiteVTableDef::GetColsIN(int AIndex) {
  QX_ASSERT(AIndex >= 0 && size_t(AIndex) < FInputs.size());
  return FInputs[size_t(AIndex)].get();
}

int TSQLiteVTableDef::GetCount() { return static_cast<int>(FInputs.size()); }

void TSQLiteVTableDef::AllocColumns(int ACount) {
  // A negative count is treated as 0. Existing inputs and outputs keep their objects when the
  // lists grow, and only the new slots are filled; a smaller count destroys the surplus.
  const size_t n = size_t(std::max(ACount, 0));
  FInputs.resize(n);
  FOutputs.resize(n);
  for (size_t i = 0; i < n; ++i) {
    if (!FInputs[i]) FInputs[i] = std::make_unique<TSQLiteInput>(FDatabase);
    if (!FOutputs[i]) FOutputs[i] = std::make_unique<TSQLiteOutput>(FDatabase);
  }
}

TSQLiteOutput* TSQLiteVTableDef::GetColsOUT(int AIndex) {
  QX_ASSERT(AIndex >= 0 && size_t(AIndex) < FOutputs.size());
  return FOutputs[size_t(AIndex)].get();
}

// ---------------------------------------------------------------------------------------------
// Tables

TSQLiteVTable::TSQLiteVTable(TSQLiteVModule* AModule, const String& AName)
    : TSQLiteVTableDef(AModule->GetDatabase()), FModule(AModule), FName(AName) {
  FrTab.pQXModule = AModule;
  FrTab.pQXTable = this;
  FDatabase->GetVTabs().push_back(this);
}

TSQLiteVTable::~TSQLiteVTable() {
  // Cursors can outlive their table, as after Destroy. Clearing their link keeps Close and Detach
  // from touching the deleted table.
  for (TSQLiteVCursor* c : FCursors) c->FTable = nullptr;
  std::erase(FDatabase->GetVTabs(), this);
  if (FrTab.pVTab.zErrMsg) FDatabase->GetLib()->Fsqlite3_free(FrTab.pVTab.zErrMsg);
}

void TSQLiteVTable::Error(const String& AMsg) {
  TSQLiteLib* lib = FDatabase->GetLib();
  // The previous message belongs to this table and would leak if it were simply replaced. The
  // pointer is then cleared so that it never refers to freed memory if the conversion fails.
  if (FrTab.pVTab.zErrMsg) lib->Fsqlite3_free(FrTab.pVTab.zErrMsg);
  FrTab.pVTab.zErrMsg = nullptr;
  FDatabase->msg2putf8(AMsg, FrTab.pVTab.zErrMsg);
}

// Skips the two rowid slots: column 0 is input 2.
TSQLiteInput* TSQLiteVTable::GetColsIN(int AIndex) { return TSQLiteVTableDef::GetColsIN(AIndex + 2); }

int TSQLiteVTable::GetCount() { return TSQLiteVTableDef::GetCount() - 2; }

void TSQLiteVTable::AllocColumns(int ACount) {
  TSQLiteVTableDef::AllocColumns(ACount);
  FConstraints.resize(size_t(std::max(ACount, 0)));
  FOrderBys.resize(size_t(std::max(ACount, 0)));
}

void TSQLiteVTable::VTabClose(TSQLiteVCursor* ACursor) { ACursor->VTabClose(); }

// ---------------------------------------------------------------------------------------------
// Cursors

TSQLiteVCursor::TSQLiteVCursor(TSQLiteVTable* ATable) : TSQLiteVTableDef(ATable->GetDatabase()), FTable(ATable) {
  FrCursor.pQXModule = ATable->GetModule();
  FrCursor.pQXTable = ATable;
  FrCursor.pQXCursor = this;
  ATable->FCursors.push_back(this);
}

TSQLiteVCursor::~TSQLiteVCursor() { Detach(); }

void TSQLiteVCursor::Detach() {
  // Removes the cursor from its table's list once; a second call, such as the destructor's after
  // Destroy, finds no table and does nothing.
  if (FTable) std::erase(FTable->FCursors, this);
  FTable = nullptr;
}

void TSQLiteVCursor::Error(const String& AMsg) {
  // The engine reads error texts from the table, not the cursor. A detached cursor has nowhere to
  // put the text, but Protect still returns the code.
  if (FTable) FTable->Error(AMsg);
}

}  // namespace Quonix
