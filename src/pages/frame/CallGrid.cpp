#include "pages/frame/CallGrid.h"

namespace pages {

// A call is incoming only when its direction is "I": its number is the caller's and its DDI the
// dialled number. Any other call shows the dialled number and no DDI.
CallGridCells CallCells(TFeaturesDM& dm, const db::Query& calls) {
  const auto text = [&](const char* field) { return dm.GetFieldText(field, calls); };
  const auto duration = [&](const char* field) {
    return TFeaturesDM::FormatDuration(dm.GetFieldInt(field, calls), 0);
  };
  const bool incoming = text("direction") == "I";
  const std::string destcli = text("destcli");
  return {incoming ? "Incoming" : "Outgoing",
          text("calldate"),
          duration("calltime"),
          incoming ? text("callercli") : destcli,
          text("cliname"),
          incoming ? destcli : "N/A",
          text("ddiname"),
          duration("duration"),
          text("calltag"),
          text("agent_id"),
          text("agentname"),
          text("vrfilename") + "\\" + text("callrecordid")};
}

}  // namespace pages
