// Every text the component itself writes: the messages a slot reports, the descriptions of its
// run-time failures and the debug log entries. Driver messages are passed on as the driver words
// them and do not appear here. The header sits in the lowest layer so that every layer, the ODBC
// function table's own failures included, takes its texts from here.
#pragma once

#include "marlix/export.h"

namespace marlix::detail::messages {

// The component's name as its reports and log entries begin.
inline constexpr char16_t kComponentName[] = u"" MARLIX_COMPONENT_NAME;

// Slot messages (SeeSQL mode 3).
inline constexpr char16_t kNotConnected[] = u"接続していません。";
inline constexpr char16_t kNoEnvironment[] = u"ODBC環境ハンドルの取得に失敗しました。";
inline constexpr char16_t kNoRows[] = u"レコードがありません。";
inline constexpr char16_t kNoFurtherRow[] = u"指定したカーソルにレコードがありません。";
inline constexpr char16_t kCursorNotOpen[] = u"指定したカーソルを使用していません。";
inline constexpr char16_t kConnectionLost[] = u"データソースへの接続が失われました。";
inline constexpr char16_t kNulInText[] = u"文字列にNUL文字が含まれています。";
// "The statement has {markers} parameter markers but {values} values were given." and "Parameter
// {n} has a kind of value that cannot be bound."
inline constexpr char16_t kParameterCountOpen[] = u"パラメータの数が一致しません（マーカー";
inline constexpr char16_t kParameterCountMiddle[] = u"個、値";
inline constexpr char16_t kParameterCountClose[] = u"個）。";
inline constexpr char16_t kParameterKindOpen[] = u"パラメータ";
inline constexpr char16_t kParameterKindClose[] = u"の値の型はバインドできません。";
// Before the report of a row of SetSQLRows that failed: "{n}行目：" (the row's place, from 1).
inline constexpr char16_t kFailedRowClose[] = u"行目：";

// Run-time failure descriptions, in the wording of the classic automation runtime. A failure with
// a detail (the exception's own text, a file or function name) has it after ": ".
inline constexpr char16_t kOutOfMemory[] = u"Out of memory";
inline constexpr char16_t kSubscriptOutOfRange[] = u"Subscript out of range";
inline constexpr char16_t kInvalidCall[] = u"Invalid procedure call or argument";
inline constexpr char16_t kFileNotFound[] = u"File not found";
inline constexpr char16_t kEntryPointNotFound[] = u"Specified DLL function not found";
inline constexpr char16_t kEntryPointLibrary[] = u" in ";  // between the function's name and its library's
inline constexpr char16_t kUnknownCharacterSet[] = u"Unknown character set";
inline constexpr char16_t kDetailSeparator[] = u": ";

// The handle kinds that diagnostics are read from, as log entries name them.
inline constexpr char16_t kEnvironmentHandle[] = u"ODBC環境";
inline constexpr char16_t kConnectionHandle[] = u"ODBC接続";
inline constexpr char16_t kStatementHandle[] = u"ODBCステートメント";

// Debug log: diagnostics ("<handle kind>ハンドル..." after the prefix).
inline constexpr char16_t kDiagnosticOpen[] = u"ハンドルのエラー詳細は「";
inline constexpr char16_t kDiagnosticClose[] = u"」です。";
inline constexpr char16_t kInvalidHandle[] = u"ハンドルが無効です。";
inline constexpr char16_t kNoDiagnostics[] = u"ハンドルにエラー情報がありませんでした。";

// Debug log: statement execution.
inline constexpr char16_t kCursorOpen[] = u"カーソル(";
inline constexpr char16_t kReleasingOpenCursor[] = u")を使用しているので解放します。\r\n";
inline constexpr char16_t kResettingCursor[] = u")を初期化します。\r\n";
inline constexpr char16_t kStatementAllocated[] = u"ステートメントハンドルを取得しました。\r\n";
inline constexpr char16_t kStatementOpen[] = u"ステートメント「";
inline constexpr char16_t kStatementPrepared[] = u"」を解析しました。";
inline constexpr char16_t kStatementExecuted[] = u"ステートメントを発行しました。";
inline constexpr char16_t kCommitted[] = u"コミットを発行しました。";
// SetSQLRows, once per call: "ステートメント「{text}」を{n}行分発行しました。"
inline constexpr char16_t kRowsExecutedOpen[] = u"」を";
inline constexpr char16_t kRowsExecutedClose[] = u"行分発行しました。";
inline constexpr char16_t kRolledBack[] = u"ロールバックを発行しました。";

// The version record's comment (UTF-8, as the record carries its texts).
inline constexpr char kVersionComments[] = "各種メソッドを使用したODBC操作ツール";

// Debug log: the banner written when the log is switched on (the entry's own CR LF makes the empty
// line after it).
inline constexpr char16_t kBanner[] = u"" MARLIX_COMPONENT_NAME " print debug mode on.\r\n";

}  // namespace marlix::detail::messages
