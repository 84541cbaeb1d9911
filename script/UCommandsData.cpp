// Data and ROI commands: the input file fields, the file loop, coincidence definitions and
// event conditions, LOAD, the ROI commands, the subtraction request and the image size.

#include "script/UScript.h"

// Commands of this family that are still to come. CycleStep, the continuation of a CYCLEFILES
// frame, belongs here too.
std::string TScript::CurrInFolder(TParams&) {
    NotYetAvailable("CURRINFOLDER");
}
std::string TScript::CurrInFile(TParams&) {
    NotYetAvailable("CURRINFILE");
}
std::string TScript::CurrCoincCrit(TParams&) {
    NotYetAvailable("CURRCOINCCRIT");
}
std::string TScript::AddCoincCrit(TParams&) {
    NotYetAvailable("ADDCOINCCRIT");
}
std::string TScript::Load(TParams&) {
    NotYetAvailable("LOAD");
}
std::string TScript::CycleFiles(TParams&) {
    NotYetAvailable("CYCLEFILES");
}
std::string TScript::CycFile(TParams&) {
    NotYetAvailable("CYCFILE");
}
std::string TScript::ROIAll(TParams&) {
    NotYetAvailable("ROIALL");
}
std::string TScript::ROICircle(TParams&) {
    NotYetAvailable("ROICIRCLE");
}
std::string TScript::ROIRing(TParams&) {
    NotYetAvailable("ROIRING");
}
std::string TScript::CurrROI(TParams&) {
    NotYetAvailable("CURRROI");
}
std::string TScript::CurrRingROIAsCircle(TParams&) {
    NotYetAvailable("CURRRINGROIASCIRCLE");
}
std::string TScript::CurrCoincSwapROI(TParams&) {
    NotYetAvailable("CURRCOINCSWAPROI");
}
std::string TScript::ROIToText(TParams&) {
    NotYetAvailable("ROITOTEXT");
}
std::string TScript::AddEvent(TParams&) {
    NotYetAvailable("ADDEVENT");
}
std::string TScript::ROIArea(TParams&) {
    NotYetAvailable("ROIAREA");
}
std::string TScript::RequestSubtract(TParams&) {
    NotYetAvailable("REQUESTSUBTRACT");
}
std::string TScript::SetAxisLength(TParams&) {
    NotYetAvailable("SETAXISLENGTH");
}
std::string TScript::CleanCoincCrit(TParams&) {
    NotYetAvailable("CLEANCOINCCRIT");
}
