import { requestStartData } from "../store/earlyStart";

// The bundle's entry imports this module before any other, so the start-up
// commands leave as soon as the bundle begins to run: their answers travel
// while the rest of it, React's renderer and the screens, is evaluated.
requestStartData(window.location.hash);
