-- Records a take from the dummy backend, inserts the plug-in and bounces the take through it (run by ardour_check.py).
local backend = AudioEngine:set_backend("None (Dummy)", "", "")
-- Noise covers every band, so the bounce is heard through whichever filters the mode puts in its way.
assert(backend:set_device_name("Uniform White Noise") == 0)
local s = create_session(os.getenv("VH_SESSION_DIR"), "sess", 48000)
assert(s)
local tracks = Session:new_audio_track(2, 2, nil, 1, "Take", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
print("track", track:name())
track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
-- A loaded machine may start the engine late: record 2.2 s of session time, not of wall-clock time (at most 60 s).
local waited = 0
while Session:transport_sample() < 2.2 * 48000 and waited < 60000000 do
  ARDOUR.LuaAPI.usleep(50000)
  waited = waited + 50000
end
print("recorded", Session:transport_sample())
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
Session:disable_record(false, false)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
-- The take's region is made and filled from the butler thread once the transport has stopped, later on a loaded
-- machine: wait for a region with samples (at most 30 s).
local region = nil
waited = 0
repeat
  ARDOUR.LuaAPI.usleep(100000)
  waited = waited + 100000
  region = nil
  for r in track:playlist():region_list():iter() do region = r end
until (region and not region:isnil() and region:length():samples() > 0) or waited >= 30000000
assert(region and not region:isnil() and region:length():samples() > 0, "empty take")
print("take", region:position():samples(), region:length():samples())
-- The region's own fades would shape the bounce; the comparison wants the plug-in alone.
local audio = region:to_audioregion()
audio:set_fade_in_active(false)
audio:set_fade_out_active(false)
-- VH_PLUGIN_TYPE picks the format: VST3 (the default) or LXVST.
local kind = os.getenv("VH_PLUGIN_TYPE") == "LXVST" and ARDOUR.PluginType.LXVST or ARDOUR.PluginType.VST3
local plugin = ARDOUR.LuaAPI.new_plugin(Session, "Vornhelm", kind, "")
assert(not plugin:isnil(), "the plug-in was not found")
assert(track:add_processor_by_index(plugin, 0, nil, true))
-- "A/B" and "Out Gain", the first and last of the product's host parameters.
ARDOUR.LuaAPI.set_processor_param(plugin, 0, 0.75)
ARDOUR.LuaAPI.set_processor_param(plugin, 6, 0.6)
local start = region:position():samples()
local stop = (region:position() + region:length()):samples()
local bounced = track:bounce_range(start, stop, ARDOUR.InterThreadInfo(), track:main_outs(), false, "bounce")
assert(not bounced:isnil(), "no bounce")
print("bounce", bounced:name(), bounced:length():samples())
Session:save_state("", false, false, false, false, false)
print("value", ARDOUR.LuaAPI.get_processor_param(plugin, 0), (ARDOUR.LuaAPI.get_processor_param(plugin, 6)))
