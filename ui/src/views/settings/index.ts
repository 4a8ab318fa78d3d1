// The settings screen.
import './settings.css';

export { SettingsView } from './SettingsView';
