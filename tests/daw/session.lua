-- One step of the DAW check in ardour7-lua, told what to do by the environment:
--   DAW_STEP    create: a new 48 kHz session with a track "Guitar" and the plug-in on it, and a
--                       track "Reference" with none
--               open:   the saved session reopened
--   DAW_DIR, DAW_NAME          the session's folder and name
--   DAW_FORMAT  VST3 | LV2 | none   (create) none: the track alone, Ardour's own rendering of it
--   DAW_TRACK   mono | stereo  (create) a mono track with Strict-I/O on, as Ardour's Add Track
--                              dialog makes it, or a stereo track
--   DAW_SET     "Name=fraction;..." controls to set, as fractions of their range (empty: none)
--   DAW_BYPASS  1: the plug-in bypassed the way Ardour bypasses it (deactivated)
-- Prints "control NAME=VALUE" for every control of the plug-in, "latency N", "strict-io B" and
-- "channels N", then saves and closes the session.

local function env (name) return os.getenv (name) or "" end

AudioEngine:set_backend ("None (Dummy)", "", "")

local dir, name, step = env ("DAW_DIR"), env ("DAW_NAME"), env ("DAW_STEP")
local s
if step == "create" then
	s = create_session (dir, name, 48000)
else
	s = load_session (dir, name)
end
assert (s, "no session")

local function plugin_processor (track)
	local i = 0
	while true do
		local p = track:nth_plugin (i)
		if p:isnil () then return nil end
		if p:display_name () == "Corvane Timbrix" then return p end
		i = i + 1
	end
end

-- Ardour connects a new track to the master bus on a thread of its own.
local function new_track (name, channels)
	local t = Session:new_audio_track (channels, 2, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false):front ()
	local function connected ()
		return t:n_outputs ():n_audio () == 2 and t:output ():audio (1):connected ()
	end
	for _ = 1, 200 do
		if connected () then break end
		ARDOUR.LuaAPI.usleep (25000)
	end
	assert (connected (), name .. " is not connected to the master bus")
	return t
end

local track
if step == "create" then
	-- A track with no plug-in, whose click is rendered in the same pass as the take's.
	new_track ("Reference", 1)
	local mono = env ("DAW_TRACK") == "mono"
	track = new_track ("Guitar", mono and 1 or 2)
	if mono then track:set_strict_io (true) end

	if env ("DAW_FORMAT") == "none" then
		Session:save_state ("", false, false, false, false, false)
		close_session ()
		return
	end
	local kind = env ("DAW_FORMAT") == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
	local proc = ARDOUR.LuaAPI.new_plugin (Session, "Corvane Timbrix", kind, "")
	assert (not proc:isnil (), "the plug-in is not found")
	assert (track:add_processor_by_index (proc, 0, nil, true) == 0, "the plug-in was not added")

else
	track = Session:route_by_name ("Guitar")
	assert (not track:isnil (), "no track")
end

local proc = plugin_processor (track)
assert (proc, "the plug-in is not on the track")
local auto = proc:to_automatable ()

-- Values the plug-in takes on the message thread need a moment (and a running engine).
local function settle ()
	for _ = 1, 20 do ARDOUR.LuaAPI.usleep (25000) end
end

for item in string.gmatch (env ("DAW_SET"), "[^;]+") do
	local want, fraction = string.match (item, "^(.-)=(.*)$")
	local found = false
	for param in auto:all_automatable_params ():iter () do
		local ac = auto:automation_control (param, false)
		if not ac:isnil () and ac:name () == want then
			ac:set_value (ac:lower () + tonumber (fraction) * (ac:upper () - ac:lower ()), PBD.GroupControlDisposition.NoGroup)
			found = true
		end
	end
	assert (found, "no control " .. want)
end
if env ("DAW_BYPASS") == "1" then proc:deactivate () end
settle ()

for param in auto:all_automatable_params ():iter () do
	local ac = auto:automation_control (param, false)
	if not ac:isnil () then
		print (string.format ("control %s=%.6f", ac:name (), ac:get_value ()))
	end
end
print ("latency " .. proc:signal_latency ())
print ("strict-io " .. tostring (track:strict_io ()))
print ("channels " .. track:n_inputs ():n_audio () .. " in, " .. track:n_outputs ():n_audio () .. " out")

Session:save_state ("", false, false, false, false, false)
close_session ()
