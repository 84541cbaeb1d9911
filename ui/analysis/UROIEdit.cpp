/*
 * Holds the kind and parameters of a region of interest, the text of each input field with its
 * accepted state, and the region object built from them. Typed text and mouse drags take the same
 * path: Enter stores and parses the text, Assign checks the value and puts it into the parameters,
 * and Rebuild then makes a new region. SelectKind and SetParams instead rewrite the field texts
 * from the parameters. The parameters are shared by all kinds, so a centre or radius survives a
 * change of kind.
 */
#include "ui/analysis/UROIEdit.h"

#include "core/UNumberText.h"

#include <algorithm>
#include <cmath>

namespace {

using P = TROIParameter;
using M = TMouseTarget;

// The enumerator's number is the index into FTexts and FAccepted.
size_t Tag(TROIParameter Parameter) {
    return static_cast<size_t>(Parameter);
}

// The plain TImageROI stands for no region; it is also the fallback for a value outside the
// enumeration, so the result is never null.
std::unique_ptr<TImageROI> MakeROI(TROIKind Kind, const TROIParams& P) {
    switch (Kind) {
    case TROIKind::None:
        return std::make_unique<TImageROI>();
    case TROIKind::All:
        return std::make_unique<TImageROIAll>();
    case TROIKind::Circle:
        return std::make_unique<TImageROICircle>(P.CenterX, P.CenterY, P.Radius, P.Anisotropy);
    case TROIKind::Ring:
        return std::make_unique<TImageROIRing>(P.CenterX, P.CenterY, P.Radius, P.Radius2,
                                               P.Anisotropy);
    case TROIKind::Cross:
        return std::make_unique<TImageROICross>(P.CenterX, P.CenterY, P.Width);
    }
    return std::make_unique<TImageROI>();
}

double ParamValue(const TROIParams& Params, TROIParameter Parameter) {
    switch (Parameter) {
    case P::CenterX:
        return Params.CenterX;
    case P::CenterY:
        return Params.CenterY;
    case P::Radius:
        return Params.Radius;
    case P::Anisotropy:
        return Params.Anisotropy;
    case P::Radius2:
        return Params.Radius2;
    case P::Width:
        return Params.Width;
    }
    return 0;
}

std::string ThreeDecimals(double Value) {
    return FloatToStrFixed(Value, 15, 3);
}

} // namespace

// These values satisfy what Assign enforces: radius and anisotropy are not zero, and the outer
// radius is not below the inner one.
TROIParams DefaultROIParams() {
    TROIParams params;
    params.CenterX = 0;
    params.CenterY = 0;
    params.Radius = 0.1;
    params.Radius2 = 0.2;
    params.Anisotropy = 1;
    params.Width = 0.01;
    return params;
}

TROIEditor::TROIEditor(const TROIParams& Params) : FParams(Params) {
    SelectKind(TROIKind::None);
}

// Selecting a kind, even the current one, drops the mouse target and replaces rejected text by the
// value in force. Only the fields of the new kind are refreshed; the stored texts of other
// parameters stay as they were.
void TROIEditor::SelectKind(TROIKind Kind) {
    FKind = Kind;
    FMouseTarget = M::None;
    FROI = MakeROI(FKind, FParams);
    for (TROIParameter parameter : Fields()) {
        FTexts[Tag(parameter)] = FloatToStrGeneral(ParamValue(FParams, parameter));
        FAccepted[Tag(parameter)] = true;
    }
}

void TROIEditor::SetParams(const TROIParams& Params) {
    FParams = Params;
    SelectKind(FKind);
}

std::string TROIEditor::KindCaption(TROIKind Kind) {
    // Indexed by the enumerator's number, so the order must follow TROIKind.
    static const char* const captions[] = {"None", "All", "Circle", "Ring", "Cross"};
    return captions[static_cast<int>(Kind)];
}

std::string TROIEditor::KindText(TROIKind Kind) {
    if (Kind == TROIKind::None) return "None of the image is active.";
    if (Kind == TROIKind::All) return "All the image is active.";
    return "";
}

std::vector<TROIParameter> TROIEditor::FieldsOf(TROIKind Kind) {
    switch (Kind) {
    case TROIKind::Circle:
        return {P::CenterX, P::CenterY, P::Radius, P::Anisotropy};
    case TROIKind::Ring:
        return {P::CenterX, P::CenterY, P::Radius, P::Radius2, P::Anisotropy};
    case TROIKind::Cross:
        return {P::CenterX, P::CenterY, P::Width};
    default:
        return {};
    }
}

std::string TROIEditor::FieldCaption(TROIKind Kind, TROIParameter Parameter) {
    const bool ring = Kind == TROIKind::Ring;
    switch (Parameter) {
    case P::CenterX:
        return "CenterX";
    case P::CenterY:
        return "CenterY";
    case P::Radius:
        return ring ? "Inner R" : "Radius";
    case P::Anisotropy:
        return ring ? "Anisotr." : "Anisotropy";
    case P::Radius2:
        return "Outer R";
    case P::Width:
        return "Width";
    }
    return {};
}

const std::string& TROIEditor::FieldText(TROIParameter Parameter) const {
    return FTexts[Tag(Parameter)];
}

bool TROIEditor::FieldAccepted(TROIParameter Parameter) const {
    return FAccepted[Tag(Parameter)];
}

bool TROIEditor::HasField(TROIParameter Parameter) const {
    for (TROIParameter field : Fields())
        if (field == Parameter) return true;
    return false;
}

// True means that the region was rebuilt. Rejected text remains in its field while the parameters
// and the region keep their last accepted values.
bool TROIEditor::TypeParameter(TROIParameter Parameter, const std::string& Text) {
    if (!HasField(Parameter) || !Enter(Parameter, Text)) return false;
    Rebuild();
    return true;
}

// Does not rebuild the region, which lets a caller enter several fields first. Assign runs only
// when the text is a number.
bool TROIEditor::Enter(TROIParameter Parameter, const std::string& Text) {
    FTexts[Tag(Parameter)] = Text;
    double value = 0;
    const bool accepted = TryStrToFloat(Text, value) && Assign(Parameter, value);
    FAccepted[Tag(Parameter)] = accepted;
    return accepted;
}

// Returns false, with the parameters untouched, for a value it refuses. The two radii push each
// other so that the inner one does not exceed the outer.
bool TROIEditor::Assign(TROIParameter Parameter, double Value) {
    switch (Parameter) {
    case P::CenterX:
        FParams.CenterX = Value;
        return true;
    case P::CenterY:
        FParams.CenterY = Value;
        return true;
    case P::Radius:
        if (Value == 0) return false;
        FParams.Radius = Value;
        // With radii 0.1 and 0.2, entering 0.3 here moves the outer radius to 0.3 too. This also
        // happens for a circle, which has no outer field, so a later switch to a ring finds the
        // radii in order.
        if (Value > FParams.Radius2) {
            FParams.Radius2 = Value;
            ShowPushed(P::Radius2, Value);
        }
        return true;
    case P::Anisotropy:
        if (Value == 0) return false;
        FParams.Anisotropy = Value;
        return true;
    case P::Radius2:
        FParams.Radius2 = Value;
        // The reverse push: with radii 0.1 and 0.2, an outer radius of 0.05 pulls the inner one
        // down to 0.05.
        if (Value < FParams.Radius) {
            FParams.Radius = Value;
            ShowPushed(P::Radius, Value);
        }
        return true;
    case P::Width:
        FParams.Width = Value;
        return true;
    }
    return false;
}

// Updates only the display, as Assign has already set the value. The field is marked accepted
// because the new text replaces whatever was typed there, even if that had been rejected.
void TROIEditor::ShowPushed(TROIParameter Parameter, double Value) {
    if (!HasField(Parameter)) return;
    FTexts[Tag(Parameter)] = ThreeDecimals(Value);
    FAccepted[Tag(Parameter)] = true;
}

std::vector<TMouseTarget> TROIEditor::MouseTargets() const {
    switch (FKind) {
    case TROIKind::Circle:
        return {M::Center, M::Radius, M::Anisotropy};
    case TROIKind::Ring:
        return {M::Center, M::Radius, M::Radius2, M::Anisotropy};
    case TROIKind::Cross:
        return {M::Center, M::Width};
    default:
        return {};
    }
}

void TROIEditor::SetMouseTarget(TMouseTarget Target) {
    // A target that the current kind does not offer leaves the mouse without one.
    FMouseTarget = M::None;
    for (TMouseTarget offered : MouseTargets())
        if (offered == Target) FMouseTarget = Target;
}

// Values pass through their three-decimal text, so the parameter equals what the field shows: a
// distance of 0.12345 is stored as 0.123. A radius or anisotropy that rounds to 0.000 is refused,
// and the region stays as it is.
bool TROIEditor::DragTo(TDoublePoint Position, std::optional<double> AnisotropyAtMouse) {
    const double dx = Position.X - FParams.CenterX;
    const double dy = Position.Y - FParams.CenterY;
    bool changed = false;
    switch (FMouseTarget) {
    case M::None:
        return false;
    case M::Center: {
        // Both fields are entered before the region is rebuilt once.
        const bool x = Enter(P::CenterX, ThreeDecimals(Position.X));
        const bool y = Enter(P::CenterY, ThreeDecimals(Position.Y));
        changed = x || y;
        break;
    }
    case M::Radius:
        changed = Enter(P::Radius, ThreeDecimals(std::hypot(dx, dy)));
        break;
    case M::Radius2:
        changed = Enter(P::Radius2, ThreeDecimals(std::hypot(dx, dy)));
        break;
    case M::Anisotropy:
        // The caller passes no value when the anisotropy cannot be determined at this point.
        if (!AnisotropyAtMouse) return false;
        changed = Enter(P::Anisotropy, ThreeDecimals(*AnisotropyAtMouse));
        break;
    case M::Width:
        // The nearer arm's axis decides: at 0.2 across and 0.03 up from the centre, the width
        // becomes 0.03.
        changed = Enter(P::Width, ThreeDecimals(std::min(std::fabs(dx), std::fabs(dy))));
        break;
    }
    if (changed) Rebuild();
    return changed;
}

// Replaces the region object instead of altering it, so a reference to the previous region must
// not be kept across this call.
void TROIEditor::Rebuild() {
    FROI = MakeROI(FKind, FParams);
}
