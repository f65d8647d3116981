#pragma once

#include "core/log/LogModel.h"

class QPrinter;
class QTextDocument;

// Fills a document with the log's export: each top-level line preceded by an
// empty line, deeper lines led by one TAB per level, the segments in their
// colours, the export's tab stops.
void BuildLogDocument(const TLogModel& model, QTextDocument& document);
// Prints the log's export with the document title "Log".
void PrintLog(const TLogModel& model, QPrinter& printer);
