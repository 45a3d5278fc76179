// The display driver.
#include "engine/display/display.h"

#include "engine/api/errors.h"

namespace vexa {

vexa_retcode process_display(vexa_handle pData) {
  // Replaying animation objects comes with the animation engine.
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay) {
  (void)iDelay;
  pData->bNeedrefresh = false;
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

vexa_retcode resume_display_step(vexa_handle pData) {
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

vexa_retcode process_display_mend(vexa_handle pData) {
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

void reset_display_state(vexa_handle pData) {
  pData->bFramestarted = false;
  pData->iCurrentframe = 0;
  pData->iCurrentlayer = 0;
  pData->iCurrentplaytime = 0;
  pData->iRequestframe = 0;
  pData->iRequestlayer = 0;
  pData->iRequesttime = 0;
  pData->bSearching = false;
  pData->bRestorebkgd = false;
  pData->iRuntime = 0;
  pData->iBreakpoint = 0;
  pData->bNeedrefresh = false;
  pData->pCurraniobj = nullptr;
  pData->iIterationsdone = 0;
  pData->pRetrieveimage = nullptr;
  pData->iUpdateleft = pData->iUpdateright = pData->iUpdatetop = pData->iUpdatebottom = 0;
  pData->iSourceleft = pData->iSourceright = pData->iSourcetop = pData->iSourcebottom = 0;
  pData->iDestleft = pData->iDestright = pData->iDesttop = pData->iDestbottom = 0;
  pData->iBACKred = pData->iBACKgreen = pData->iBACKblue = 0;
  pData->iDefaultframingmode = 1;
  pData->iDefaultdelay = 1;
  pData->iDefaulttimeout = 0x7FFFFFFF;
  pData->bDefaultclipping = false;
  pData->iDefaultclipleft = pData->iDefaultclipright = 0;
  pData->iDefaultcliptop = pData->iDefaultclipbottom = 0;
  pData->iFramingmode = 1;
  pData->iFramedelay = 1;
  pData->iFrametimeout = 0x7FFFFFFF;
  pData->bFrameclipping = false;
  pData->iFrameclipleft = pData->iFrameclipright = 0;
  pData->iFramecliptop = pData->iFrameclipbottom = 0;
  pData->iPendingdelay = 1;
  pData->bRunning = false;
  pData->bTimerbreak = false;
  pData->bSectionbreak = false;
  pData->bFreezing = false;
  pData->bResetting = false;
}

vexa_retcode vexa_reset_objzero(vexa_handle pData) {
  (void)pData;
  return VEXA_NOERROR;
}

void free_savedata(vexa_handle pData) {
  // SAVE snapshots come with the MNG control chunks; nothing can hold one yet.
  pData->pSavedstate = nullptr;
}

}  // namespace vexa
