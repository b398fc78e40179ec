#pragma once

#include "library/link/IMotion.h"
#include "library/link/MotionParameterCache.h"

// The parameter cache as one window or panel sees it: a property read gives the owner's own edit,
// else the value the cache holds; a property set is the owner's edit, kept apart from what the
// controller holds and from every other owner's edits until the owner writes or gives it up. The
// methods are the cache's own transfers.
//
// The view holds the cache by reference: its owner drops the view before the cache goes.
class MotionEditView : public IMotion {
public:
    MotionEditView(MotionParameterCache& cache, MotionParameterCache::Owner owner);

    KVL_IMOTION_PROPERTIES_RUN1(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_22(override)
    KVL_IMOTION_PROPERTIES_RUN2(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_29(override)
    KVL_IMOTION_PROPERTIES_RUN3(KVL_IMOTION_OVERRIDE)
    KVL_IMOTION_DECLARE_METHODS_83(override)
    KVL_IMOTION_PROPERTIES_RUN4(KVL_IMOTION_OVERRIDE)

private:
    MotionParameterCache& m_cache;
    MotionParameterCache::Owner m_owner;
};
