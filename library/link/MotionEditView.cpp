/*
 * Turns each IMotion property into a call on the shared parameter cache, tagged with this view's
 * owner, and passes every method straight to the cache. The property bodies come from expanding
 * the interface's property table: each entry's order picks a setter, a getter or both.
 */
#include "library/link/MotionEditView.h"

MotionEditView::MotionEditView(MotionParameterCache& cache, MotionParameterCache::Owner owner)
    : m_cache(cache)
    , m_owner(owner)
{
}

// valueFor gives the owner's live edit, else the cache's value; an axis outside the cache reads 0
// rather than throwing.
#define KVL_VIEW_GET(Name, F, Type)                                                                 \
    Type MotionEditView::Name(short Axis)                                                           \
    {                                                                                               \
        return static_cast<Type>(m_cache.valueFor(m_owner, Axis, MotionParameterCache::Field::F)); \
    }
// The value goes in as a double; edit fits it back to the field's type and ignores an axis outside
// the cache.
#define KVL_VIEW_SET(Name, F, Type)                                              \
    void MotionEditView::set##Name(short Axis, Type value)                       \
    {                                                                            \
        m_cache.edit(m_owner, Axis, MotionParameterCache::Field::F, double(value)); \
    }
#define KVL_VIEW_SetGet(Name, F, Type) KVL_VIEW_SET(Name, F, Type) KVL_VIEW_GET(Name, F, Type)
#define KVL_VIEW_GetSet(Name, F, Type) KVL_VIEW_SetGet(Name, F, Type)
#define KVL_VIEW_SetOnly(Name, F, Type) KVL_VIEW_SET(Name, F, Type)
#define KVL_VIEW_GetOnly(Name, F, Type) KVL_VIEW_GET(Name, F, Type)
// Scope is dropped here because the cache itself decides, field by field, which record holds a
// value.
#define KVL_VIEW_PROPERTY(order, Name, F, Type, dispid, Param, scope) KVL_VIEW_##order(Name, F, Type)
KVL_IMOTION_PROPERTIES(KVL_VIEW_PROPERTY)
#undef KVL_VIEW_PROPERTY

void MotionEditView::WriteAllConfig(short Axis) { m_cache.WriteAllConfig(Axis); }
// Like WriteAllConfig above, these transfers use the host's edits and the controller's values, not
// this view's owner edits. While another transfer runs, each is refused without sending;
// ReadAllMotionParams then returns -2.
void MotionEditView::GetConfigs(short Axis) { m_cache.GetConfigs(Axis); }
short MotionEditView::MtrType(short Axis) { return m_cache.MtrType(Axis); }
void MotionEditView::GetUnitsConfigs(const short& Axis) { m_cache.GetUnitsConfigs(Axis); }
void MotionEditView::SetUnitsConfigs(const short& Axis) { m_cache.SetUnitsConfigs(Axis); }
void MotionEditView::GetDisplacementEncoderConfigs(const short& Axis) { m_cache.GetDisplacementEncoderConfigs(Axis); }
void MotionEditView::SetDisplacementEncoderConfigs(const short& Axis) { m_cache.SetDisplacementEncoderConfigs(Axis); }
short MotionEditView::ReadAllMotionParams(const short& Axis) { return m_cache.ReadAllMotionParams(Axis); }
// No transfer frame guards this: it sends even while another transfer runs.
short MotionEditView::UpdateAxorn(short Axis) { return m_cache.UpdateAxorn(Axis); }
void MotionEditView::ConvertHexString(QString& ChkStr) { m_cache.ConvertHexString(ChkStr); }
QString MotionEditView::ConvertLongString(int LngNum) { return m_cache.ConvertLongString(LngNum); }
